/*
 * Shows the low battery notification through a fresh Notifier, and turns any failure to do so into
 * a message on standard error and the end of the process.
 */
#include "watch/alert.h"

#include <unistd.h>

#include "platform/io.h"

#ifndef BATTERY_WATCH_ICON
#error "BATTERY_WATCH_ICON must name the installed icon"
#endif

namespace battery_watch {
namespace {

constexpr std::string_view kTitle = "Battery LOW";
constexpr std::string_view kText = "Plug in a charger";
constexpr std::string_view kIcon = BATTERY_WATCH_ICON;
// Must stay in lower case: the notifier passes no urgency on for "Critical".
constexpr std::string_view kUrgency = "critical";

}  // namespace

std::optional<Notifier> notify;

void raiseLowBatteryAlert() {
  notify.emplace();
  // Blocks until the command has ended, so the caller's loop stands still meanwhile.
  auto pushed = notify->pushNotification(kTitle, kText, kIcon, kUrgency);
  if (!pushed) panic(pushed.error());
}

void panic(const Failure& failure) {
  const Output errors{.fd = STDERR_FILENO};
  writeLine(errors, "panic: " + failure.text);
  if (const std::string hint = sessionHint(); !hint.empty()) writeLine(errors, hint);
  ::_exit(2);
}

}  // namespace battery_watch
