#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace battery_watch {

// Shows desktop notifications by running the desktop's notify-send.
class Notifier {
 public:
  static constexpr std::string_view kCommand = "notify-send";

  // Runs `notify-send -i <iconPath> <title> <text>`, followed by `-u critical`
  // when `urgency` is exactly "critical" (any other urgency is left to the
  // desktop), and waits for it. Looks the command up on $PATH every time.
  Result<void> pushNotification(std::string_view title, std::string_view text,
                                std::string_view iconPath, std::string_view urgency) const;
};

// Names what the environment shows to be missing for notify-send to reach a
// notification server, as one line for the user, or "" when nothing is:
//   hint: notify-send needs the session bus, ...   (no bus address, no $XDG_RUNTIME_DIR/bus)
//   hint: neither DISPLAY nor WAYLAND_DISPLAY ...  (no graphical session yet)
std::string sessionHint();

}  // namespace battery_watch
