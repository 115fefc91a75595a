/*
 * Turns a notification into a notify-send command line that runCommand() runs, and separately
 * works out from the environment why such a command may not reach the desktop. The two parts share
 * no state: sessionHint() looks only at environment variables and the bus path, not at how a
 * command ended.
 */
#include "platform/notify.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/process.h"

namespace battery_watch {

Result<void> Notifier::pushNotification(std::string_view title, std::string_view text,
                                        std::string_view iconPath, std::string_view urgency) const {
  std::vector<std::string> arguments = {std::string(kCommand), "-i", std::string(iconPath),
                                        std::string(title), std::string(text)};
  if (urgency == "critical") {
    arguments.emplace_back("-u");
    arguments.emplace_back("critical");
  }
  return runCommand(arguments);
}

namespace {

// A variable set to the empty string counts as not set.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// The bus is checked before the display, so when both are missing only the bus hint is returned.
std::string sessionHint() {
  if (!isSet("DBUS_SESSION_BUS_ADDRESS")) {
    // Without an address, the bus library looks for the user's bus here.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status;
    if (runtime == nullptr || *runtime == '\0' ||
        ::stat((std::string(runtime) + "/bus").c_str(), &status) != 0) {
      return "hint: notify-send needs the session bus, but DBUS_SESSION_BUS_ADDRESS is not set "
             "and there is no $XDG_RUNTIME_DIR/bus";
    }
  }
  // Either display variable is enough to keep this hint away.
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    return "hint: neither DISPLAY nor WAYLAND_DISPLAY is set: the desktop session, and with it "
           "the notification server, may not be up yet";
  }
  return {};
}

}  // namespace battery_watch
