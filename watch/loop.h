#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "battery/battery.h"

namespace battery_watch {

inline constexpr int kBatteryIndex = 0;
inline constexpr double kLowPercent = 15;  // a level equal to it is low
inline constexpr std::chrono::nanoseconds kPause = std::chrono::seconds(1);

// The charge level in per cent: current ÷ full, then × 100, each step rounded
// to the nearest double, so that it is the same double on every target.
double chargeLevel(double current, double full);

enum class Decision { Alert, Rearm, Keep };

// Decides what one good reading means for the alert: raise it while armed and
// low and not charging, re-arm it once above the threshold or charging.
// A level that is not a number is neither low nor above, so it changes nothing
// unless the battery is charging.
constexpr Decision decide(bool warning, double level, bool charging) {
  if (!warning && level <= kLowPercent && !charging) return Decision::Alert;
  if (level > kLowPercent || charging) return Decision::Rearm;
  return Decision::Keep;
}

// All the loop needs from outside, so that a test can run hours of it at once.
struct WatchDeps {
  std::function<Result<BatteryReading>(int index)> readBattery;
  std::function<void()> raiseLowBatteryAlert;            // returns once delivered
  std::function<void(std::string_view line)> printLine;  // one line of standard output
  std::function<void(std::chrono::nanoseconds)> pause;
};

// The poll: read the battery, decide, maybe alert, pause a second.
class WatchLoop {
 public:
  explicit WatchLoop(WatchDeps deps) : deps_(std::move(deps)) {}

  // Runs one cycle. A failed read prints its text and pauses only when the
  // read before it failed too, so a glitch is retried at once while a failure
  // that lasts costs one read a second.
  void runCycle();

  [[noreturn]] void run() {
    for (;;) runCycle();
  }

  // True from a delivered alert until the next re-arm.
  bool warning() const { return warning_; }

 private:
  WatchDeps deps_;
  bool warning_ = false;
  bool failing_ = false;
};

}  // namespace battery_watch
