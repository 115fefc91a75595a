#pragma once

#include <optional>

#include "platform/failure.h"
#include "platform/notify.h"

namespace battery_watch {

// The notifier of the latest alert; each alert makes a new one.
extern std::optional<Notifier> notify;

// Shows the critical "Battery LOW" notification and returns once notify-send
// has ended with status 0. Ends the process through panic() otherwise.
void raiseLowBatteryAlert();

// Writes "panic: <failure>" to standard error in one write, then a line that
// names the likely cause when the environment shows one (see sessionHint()),
// and ends the process with status 2.
[[noreturn]] void panic(const Failure& failure);

}  // namespace battery_watch
