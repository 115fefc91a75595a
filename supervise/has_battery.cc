// Usage: has-battery [LINE]
//
// Succeeds when the kernel's power-supply class shows a battery of the
// machine's own: the battery that the watcher watches, found by the watcher's
// own code. Otherwise prints LINE, if given, on standard output, and exits with
// status 1. The unit's ExecCondition, the autostart script and scripts/run.sh
// ask it.
#include <unistd.h>

#include "battery/battery.h"
#include "battery/power_supply.h"
#include "platform/io.h"

using namespace battery_watch;

int main(int argc, char** argv) {
  if (const auto supplies = SupplyClass::open("/sys"); supplies && findBattery(*supplies, 0)) {
    return 0;
  }
  if (argc > 1) writeLine(openOutput(STDOUT_FILENO), argv[1]);
  return 1;
}
