#include "watch/loop.h"

namespace battery_watch {

void WatchLoop::runCycle() {
  const auto reading = deps_.readBattery(kBatteryIndex);
  if (!reading) {
    deps_.printLine(reading.error().text);
    if (failing_) deps_.pause(kPause);
    failing_ = true;
    return;
  }
  failing_ = false;

  const double level = reading->current / reading->full * 100;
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
