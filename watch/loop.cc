#include "watch/loop.h"

#include <cfloat>
#include <cmath>

namespace battery_watch {

double chargeLevel(double current, double full) {
#if FLT_EVAL_METHOD == 0
  return current / full * 100;
#else
  // The x87 keeps intermediates in 80-bit registers, so 7.5 of 50 would come
  // out a little above 15. A store to a double rounds each step. The quotient
  // is then rounded twice, to 64 bits and to 53, which now and then lands one
  // unit off the nearest double; the exact remainder a − q × b of each
  // candidate tells. The product with 100 (7 bits) is exact in 64 bits, so its
  // one rounding is the store's.
  volatile double stored = current / full;
  double quotient = stored;
  if (std::isfinite(quotient)) {
    const double remainder = std::fma(-quotient, full, current);
    if (remainder != 0) {
      const bool above = (remainder > 0) == (full > 0);
      const double other = std::nextafter(quotient, above ? INFINITY : -INFINITY);
      if (std::fabs(std::fma(-other, full, current)) < std::fabs(remainder)) quotient = other;
    }
  }
  stored = quotient * 100;
  return stored;
#endif
}

void WatchLoop::runCycle() {
  const auto reading = deps_.readBattery(kBatteryIndex);
  if (!reading) {
    deps_.printLine(reading.error().text);
    if (failing_) deps_.pause(kPause);
    failing_ = true;
    return;
  }
  failing_ = false;

  const double level = chargeLevel(reading->current, reading->full);
  const bool charging = reading->state == BatteryState::Charging;
  switch (decide(warning_, level, charging)) {
    case Decision::Alert:
      deps_.raiseLowBatteryAlert();
      warning_ = true;
      break;
    case Decision::Rearm:
      warning_ = false;
      break;
    case Decision::Keep:
      break;
  }
  deps_.pause(kPause);
}

}  // namespace battery_watch
