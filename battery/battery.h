#pragma once

#include <string_view>

#include "battery/power_supply.h"
#include "platform/failure.h"

namespace battery_watch {

// What a battery is doing, from its `status` attribute.
enum class BatteryState { Unknown, Empty, Full, Charging, Discharging };

// One reading of a battery, taken fresh for every poll. Energy and power come
// in pWh and pW, finer than the kernel's µWh and µW, because charge × voltage
// in µAh × µV is pWh: each value is its exact product rounded once, so that
// `current` ÷ `full` is exactly the kernel's own ratio wherever the products
// fit a double's 53 bits (up to 9 kWh), and close beyond.
struct BatteryReading {
  BatteryState state = BatteryState::Unknown;
  double current = 0;        // pWh held now
  double full = 0;           // pWh held when last full
  double design = 0;         // pWh when full, as rated
  double chargeRate = 0;     // pW, as the kernel signs it
  double voltage = 0;        // V now
  double designVoltage = 0;  // V, as rated
};

// Reads battery number `index`: the index-th entry of
// <sysfsRoot>/class/power_supply, in byte order of name, whose `type` reads
// "Battery\n" and whose `scope` does not read "Device\n" (a peripheral's).
// Looks the battery up anew on every call. Fails as a whole when any of the
// seven values cannot be obtained, with one of these texts:
//   Could not retrieve battery info: `<cause>`  (no list, no such battery, nothing read)
//   {Label:cause Label:cause}                  (the values that failed, in field order)
Result<BatteryReading> readBattery(int index, std::string_view sysfsRoot = "/sys");

// The two steps of a read, over the class folder that readBattery() opens.
//
// Returns the name of battery number `index`, or the fatal failure with the
// cause "Not found" or the listing's error.
Result<std::string> findBattery(const SupplyClass& supplies, int index);

// Takes the seven values of the supply `name`, failing as readBattery() does.
Result<BatteryReading> readValues(const SupplyClass& supplies, std::string_view name);

}  // namespace battery_watch
