#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace battery_watch {

// Shows desktop notifications by running the desktop's notify-send.
class Notifier {
 public:
  explicit Notifier(std::string command = "notify-send") : command_(std::move(command)) {}

  // Runs `<command> -i <iconPath> <title> <text>`, followed by `-u critical`
  // when `urgency` is exactly "critical" (any other urgency is left to the
  // desktop), and waits for it. Looks the command up on $PATH every time.
  Result<void> pushNotification(std::string_view title, std::string_view text,
                                std::string_view iconPath, std::string_view urgency) const;

 private:
  std::string command_;
};

}  // namespace battery_watch
