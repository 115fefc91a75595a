#include <unistd.h>

#include "battery/battery.h"
#include "platform/io.h"
#include "platform/process.h"
#include "watch/alert.h"
#include "watch/loop.h"

using namespace battery_watch;

// Takes no arguments and never returns: a signal or a failed alert ends it.
int main() {
  setUpSignals();
  const Output output = openOutput(STDOUT_FILENO);
  WatchLoop loop({
      .readBattery = [](int index) { return readBattery(index); },
      .raiseLowBatteryAlert = raiseLowBatteryAlert,
      .printLine = [output](std::string_view line) { writeLine(output, line); },
      .pause = sleepFor,
  });
  loop.run();
}
