#include "platform/notify.h"

#include <vector>

#include "platform/process.h"

namespace battery_watch {

Result<void> Notifier::pushNotification(std::string_view title, std::string_view text,
                                        std::string_view iconPath, std::string_view urgency) const {
  std::vector<std::string> arguments = {command_, "-i", std::string(iconPath), std::string(title),
                                        std::string(text)};
  if (urgency == "critical") {
    arguments.emplace_back("-u");
    arguments.emplace_back("critical");
  }
  return runCommand(arguments);
}

}  // namespace battery_watch
