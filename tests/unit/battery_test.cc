// The battery reader against small fake power-supply trees laid out as sysfs
// does (tests/lib/power_supply_tree.h, whose builder the fuzzer's trees use
// too):
// - which entry is battery 0: byte order of name, a type of exactly
//   "Battery\n", an entry without a readable type passed over, peripherals'
//   batteries (scope "Device") beside laptops' under their drivers' names, in
//   both orders and with each scope value (the table that the end-to-end test
//   of has-battery shares), looked up anew on every read;
// - where each value comes from: energy, or charge times the design voltage,
//   the averages and the open-circuit voltage alone, voltages of 0 passed over;
// - every failure in its exact text and field order: the class that cannot be
//   listed, no battery, no value at all, each value that failed, empty and
//   malformed files, a FIFO (which must not hold the read) and a folder where
//   a file should be;
// - exactly 15 % by the kernel's integers alerts and one µWh or µAh more does
//   not, for random sizes from the kernel test driver's to 100 Wh, as energy
//   and as charge (a hundred of each kind; FifteenPercent's long run, label
//   slow, two thousand of each), a charge battery with exactly the level of
//   the same energy.
#include "platform/battery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "power_supply_tree.h"
#include "test_util.h"
#include "watch/loop.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;
using testing::Attributes;
using testing::Odd;

// A laptop battery that reports energy, as most ACPI batteries do: 15 % left.
const Attributes kEnergyBattery = {
    {"type", "Battery\n"},
    {"status", "Discharging\n"},
    {"energy_now", "9000000\n"},
    {"energy_full", "60000000\n"},
    {"energy_full_design", "62000000\n"},
    {"power_now", "8500000\n"},
    {"voltage_now", "11800000\n"},
    {"voltage_min_design", "11400000\n"},
};

// A sysfs tree as the kernel lays it out: class entries are symlinks to the devices.
class FakeSysfs : public ::testing::Test {
 protected:
  const fs::path& root() const { return tree_.root(); }
  std::string classPath() const { return tree_.classPath().string(); }
  std::string attributePath(const std::string& entry, const std::string& attribute) const {
    return tree_.attributePath(entry, attribute);
  }

  void addSupply(const std::string& name, const Attributes& attributes) const {
    tree_.add(name, attributes);
  }

  // Starts from kEnergyBattery, so a test states only what differs: `changes` replaces or adds
  // attributes and `removals` takes them away. A removed attribute is a missing file, which reads
  // differently from an empty one.
  void addBattery(const std::string& name, const Attributes& changes = {},
                  const std::vector<std::string>& removals = {}) const {
    tree_.add(name, testing::with(kEnergyBattery, changes, removals));
  }

  Result<BatteryReading> read(int index = 0) const { return readBattery(index, root().string()); }

  // The failure text of a read that must fail.
  std::string failureOf(int index = 0) const { return testing::failureText(read(index)); }

  // Whether one cycle of the watch over this tree, armed, raises the alert; a read that
  // fails fails the test.
  bool alerts() const {
    // Each call makes a new loop, so an alert raised by an earlier call cannot keep this one
    // silent. The pause does nothing, which lets the cycle end at once, and `raised` outlives the
    // loop that refers to it.
    bool raised = false;
    WatchLoop loop({
        .readBattery = [&](int index) { return readBattery(index, root().string()); },
        .raiseLowBatteryAlert = [&] { raised = true; },
        .printLine = [](std::string_view line) { ADD_FAILURE() << line; },
        .pause = [](std::chrono::nanoseconds) {},
    });
    loop.runCycle();
    return raised;
  }

  // The folder must be declared before the tree: members are initialized in this order, and tree_
  // takes its path from dir_. They are destroyed in reverse, so the folder goes last.
  testing::TempDir dir_;
  testing::PowerSupplyTree tree_{dir_.path()};
};

TEST_F(FakeSysfs, ReadsAnEnergyBatteryInPicowattHours) {
  addSupply("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
  addBattery("BAT0");
  auto reading = read();
  ASSERT_TRUE(reading) << reading.error().text;
  EXPECT_EQ(reading->state, BatteryState::Discharging);
  // Micro-units become pico-units by a factor of 10⁶: 9000000 µWh is 9e12 pWh. Whole numbers of
  // this size are exact in a double, so these are compared with EXPECT_EQ, while 11.8 and 11.4
  // have no exact binary form and get a small tolerance.
  EXPECT_EQ(reading->current, 9e12);
  EXPECT_EQ(reading->full, 60e12);
  EXPECT_EQ(reading->design, 62e12);
  EXPECT_EQ(reading->chargeRate, 8.5e12);
  EXPECT_DOUBLE_EQ(reading->voltage, 11.8);
  EXPECT_DOUBLE_EQ(reading->designVoltage, 11.4);
}

// The kernel's own test battery has only charge_*, current_now and voltage_now.
TEST_F(FakeSysfs, DerivesEnergyFromChargeWithTheVoltage) {
  // µAh times µV gives pWh directly: 500000 × 3600000 = 1.8e12. There is no design voltage here,
  // so voltage_now serves for the conversion and is reported as the design voltage too. The sign
  // of the current is kept, which makes the rate -3.6e12.
  addSupply("test_battery", {{"type", "Battery\n"},
                             {"status", "Charging\n"},
                             {"charge_now", "500000\n"},
                             {"charge_full", "4000000\n"},
                             {"charge_full_design", "5000000\n"},
                             {"current_now", "-1000000\n"},
                             {"voltage_now", "3600000\n"}});
  auto reading = read();
  ASSERT_TRUE(reading) << reading.error().text;
  EXPECT_EQ(reading->state, BatteryState::Charging);
  EXPECT_EQ(reading->current, 1.8e12);  // 500 mAh at 3.6 V
  EXPECT_EQ(reading->full, 14.4e12);
  EXPECT_EQ(reading->design, 18e12);
  EXPECT_EQ(reading->chargeRate, -3.6e12);
  EXPECT_DOUBLE_EQ(reading->voltage, 3.6);
  EXPECT_DOUBLE_EQ(reading->designVoltage, 3.6);
}

TEST_F(FakeSysfs, DesignVoltagePrefersTheMaximumThenTheMinimum) {
  // BAT0 has both design voltages and must give the maximum, 12.6. BAT1 has only the minimum,
  // 11.4. BAT2 has neither and falls back to voltage_now, 11.8.
  addBattery("BAT0", {{"voltage_max_design", "12600000\n"}});
  addBattery("BAT1");
  addBattery("BAT2", {}, {"voltage_min_design"});
  ASSERT_TRUE(read(0) && read(1) && read(2));
  EXPECT_DOUBLE_EQ(read(0)->designVoltage, 12.6);
  EXPECT_DOUBLE_EQ(read(1)->designVoltage, 11.4);
  EXPECT_DOUBLE_EQ(read(2)->designVoltage, 11.8);
}

// Byte order puts upper case first ("BAT1" < "bat0"), which a locale's order would not;
// only a type of exactly "Battery\n" counts, and an entry without a readable type, or a
// peripheral's, is passed over.
TEST_F(FakeSysfs, FindsBatteriesInByteOrderOfName) {
  // The energies tell the batteries apart in the checks below. Every entry that must not count
  // sorts before BAT1, so counting even one of them by mistake would move BAT1 away from index 0.
  addBattery("bat0", {{"energy_now", "1000000\n"}});
  addBattery("BAT1", {{"energy_now", "2000000\n"}});
  addBattery("BAT0", {{"scope", "Device\n"}});
  addBattery("ABAT", {{"type", "battery\n"}});
  addBattery("AAAA", {{"type", "Battery"}});
  addBattery("0BAT", {}, {"type"});
  addSupply("AC", {{"type", "Mains\n"}});
  tree_.addOddEntry("00GONE", Odd::DanglingLink);

  ASSERT_TRUE(read(0) && read(1));
  EXPECT_EQ(read(0)->current, 2e12);
  EXPECT_EQ(read(1)->current, 1e12);
  EXPECT_EQ(failureOf(2), "Could not retrieve battery info: `Not found`");
  // A negative index gives the same failure as one past the last battery.
  EXPECT_EQ(failureOf(-1), "Could not retrieve battery info: `Not found`");
}

// A peripheral's battery (scope "Device") is not the machine's, whichever sorts first; a
// scope of anything else, or none, counts.
TEST_F(FakeSysfs, PassesOverPeripheralsBatteries) {
  for (const testing::BatteryChoice& choice : testing::batteryChoices()) {
    SCOPED_TRACE(choice.what);
    testing::layOut(tree_, choice);
    auto supplies = SupplyClass::open(root().string());
    ASSERT_TRUE(supplies) << supplies.error().text;
    // A failed search turns into an empty name here, so it passes only for a choice whose battery
    // is empty.
    EXPECT_EQ(findBattery(*supplies, 0).value_or(""), choice.battery);
  }
}

// The read in its two steps: find battery N, then take its values.
TEST_F(FakeSysfs, FindsTheBatteryThenReadsItsValues) {
  tree_.addMains();
  addBattery("BAT1");
  addBattery("BAT0", {{"energy_now", "3000000\n"}});
  auto supplies = SupplyClass::open(root().string());
  ASSERT_TRUE(supplies) << supplies.error().text;
  EXPECT_EQ(findBattery(*supplies, 0).value_or("none"), "BAT0");
  EXPECT_EQ(findBattery(*supplies, 1).value_or("none"), "BAT1");
  EXPECT_EQ(testing::failureText(findBattery(*supplies, 2)),
            "Could not retrieve battery info: `Not found`");
  // readValues goes by name and does not look at the type. That is why the mains entry below fails
  // for having no readable value, and not as `Not found`.
  auto reading = readValues(*supplies, "BAT1");
  ASSERT_TRUE(reading) << reading.error().text;
  EXPECT_EQ(reading->current, 9e12);
  EXPECT_EQ(testing::failureText(readValues(*supplies, "AC")),
            "Could not retrieve battery info: `All fields had not nil errors`");
}

TEST_F(FakeSysfs, ReadsEveryStatusNameInAnyCase) {
  // The last case has no newline: a status is accepted without one, whereas the type must end in a
  // newline for the entry to count as a battery.
  const std::pair<std::string, BatteryState> cases[] = {
      {"Unknown\n", BatteryState::Unknown},
      {"Empty\n", BatteryState::Empty},
      {"Full\n", BatteryState::Full},
      {"Charging\n", BatteryState::Charging},
      {"Discharging\n", BatteryState::Discharging},
      {"dIsChArGiNg\n", BatteryState::Discharging},
      {"CHARGING", BatteryState::Charging},
  };
  addBattery("BAT0");
  for (const auto& [status, state] : cases) {
    SCOPED_TRACE(status);
    tree_.set("BAT0", "status", status);
    auto reading = read();
    ASSERT_TRUE(reading) << reading.error().text;
    EXPECT_EQ(reading->state, state);
  }
}

TEST_F(FakeSysfs, FailsWhenTheClassCannotBeListed) {
  tree_.removeClass();
  EXPECT_EQ(failureOf(), "Could not retrieve battery info: `open " + classPath() +
                             ": no such file or directory`");
  // The class path is now there but is a plain file. The failure must give this cause, distinct
  // from that of a missing folder.
  tree_.classIsAFile();
  EXPECT_EQ(failureOf(),
            "Could not retrieve battery info: `open " + classPath() + ": not a directory`");
}

TEST_F(FakeSysfs, FailsWhenThereIsNoBattery) {
  addSupply("AC", {{"type", "Mains\n"}});
  EXPECT_EQ(failureOf(), "Could not retrieve battery info: `Not found`");
}

TEST_F(FakeSysfs, FailsAsAWholeWhenNoValueCanBeRead) {
  // The type alone is enough for the battery to be found. When every value then fails, one general
  // text replaces the list of single failures.
  addSupply("BAT0", {{"type", "Battery\n"}});
  EXPECT_EQ(failureOf(), "Could not retrieve battery info: `All fields had not nil errors`");
}

// Each case changes the energy battery and names every value that then fails, in field order.
TEST_F(FakeSysfs, NamesEachValueThatFailed) {
  struct Case {
    const char* what;
    Attributes changes;
    std::vector<std::string> removals;
    std::string want;  // "@" stands for the battery's folder
  };
  // When all sources of a value are missing, the failure names the first one tried, such as
  // power_now for the rate. At most one newline is dropped from the end, so a second one stays and
  // makes the number invalid. Quoted content shows control bytes, backslashes and bytes above
  // ASCII as \x with two hex digits, which keeps the text on one line. Values that were read, such
  // as Full and Design when only energy_now is bad, are not mentioned.
  const std::vector<Case> cases = {
      {"no power or current",
       {},
       {"power_now"},
       "{ChargeRate:open @/power_now: no such file or directory}"},
      {"status and voltage",
       {{"status", "Not charging\n"}, {"voltage_now", "abc\n"}},
       {},
       "{State:Invalid state `Not charging` Voltage:parse @/voltage_now: invalid number \"abc\"}"},
      {"empty file", {{"energy_full", ""}}, {}, "{Full:read @/energy_full: file is empty}"},
      {"empty status", {{"status", ""}}, {}, "{State:read @/status: file is empty}"},
      {"only a newline", {{"status", "\n"}}, {}, "{State:Invalid state ``}"},
      {"trailing garbage",
       {{"energy_now", "9000000 \n"}},
       {},
       "{Current:parse @/energy_now: invalid number \"9000000 \"}"},
      {"two newlines",
       {{"energy_now", "9000000\n\n"}},
       {},
       "{Current:parse @/energy_now: invalid number \"9000000\\x0a\"}"},
      {"control bytes", {{"status", "Full\x1b[2J\n"}}, {}, "{State:Invalid state `Full\\x1b[2J`}"},
      {"a delete byte", {{"status", "a\177b\n"}}, {}, "{State:Invalid state `a\\x7fb`}"},
      {"a backslash", {{"status", "a\\b\n"}}, {}, "{State:Invalid state `a\\x5cb`}"},
      {"bytes above ASCII",
       {{"status", "Voll gel\xc3\xa4\n"}},
       {},
       "{State:Invalid state `Voll gel\\xc3\\xa4`}"},
      {"a plus sign",
       {{"energy_full_design", "+62000000\n"}},
       {},
       "{Design:parse @/energy_full_design: invalid number \"+62000000\"}"},
      {"out of range",
       {{"power_now", "99999999999999999999\n"}},
       {},
       "{ChargeRate:parse @/power_now: invalid number \"99999999999999999999\"}"},
      {"too long",
       {{"energy_now", std::string(100, '1')}},
       {},
       "{Current:read @/energy_now: file is too long}"},
      // A file that is there but wrong tells more than the missing charge_now it falls back to.
      {"garbage energy, no charge",
       {{"energy_now", "x\n"}},
       {},
       "{Current:parse @/energy_now: invalid number \"x\"}"},
      {"no voltage at all",
       {},
       {"voltage_now", "voltage_min_design"},
       "{Voltage:open @/voltage_now: no such file or directory "
       "DesignVoltage:open @/voltage_max_design: no such file or directory}"},
      // The charge is there: what is missing is a voltage to convert it with.
      {"charge, no voltage",
       {{"charge_now", "1\n"}},
       {"energy_now", "voltage_now", "voltage_min_design"},
       "{Current:open @/voltage_max_design: no such file or directory "
       "Voltage:open @/voltage_now: no such file or directory "
       "DesignVoltage:open @/voltage_max_design: no such file or directory}"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "BAT" + std::to_string(i);
    tree_.clear();
    addBattery(name, c.changes, c.removals);
    std::string want = c.want;
    // Puts the battery's folder in place of every "@", so for the second case "@/voltage_now"
    // becomes the class path followed by /BAT1/voltage_now. Each search starts from the front
    // again, so the loop ends only if the inserted path has no "@" itself.
    for (size_t at; (at = want.find('@')) != std::string::npos;) {
      want.replace(at, 1, classPath() + "/" + name);
    }
    EXPECT_EQ(failureOf(), want);
  }
}

TEST_F(FakeSysfs, CannotTakeChargeWithoutAVoltage) {
  // The status is readable, so this is not a failure as a whole and the other six values are named
  // one by one. The four that come from charge or current need a voltage to convert with, and
  // therefore carry the failure of the design voltage, not one about their own files, which are
  // fine.
  addSupply("BAT0", {{"type", "Battery\n"},
                     {"status", "Full\n"},
                     {"charge_now", "1\n"},
                     {"charge_full", "1\n"},
                     {"charge_full_design", "1\n"},
                     {"current_now", "1\n"}});
  const auto missing = [&](const char* attribute) {
    return ":open " + attributePath("BAT0", attribute) + ": no such file or directory";
  };
  const std::string noDesign = missing("voltage_max_design");
  EXPECT_EQ(failureOf(), "{Current" + noDesign + " Full" + noDesign + " Design" + noDesign +
                             " ChargeRate" + noDesign + " Voltage" + missing("voltage_now") +
                             " DesignVoltage" + noDesign + "}");
}

// A charge battery at 10 %, with `voltages` as its only voltage attributes.
Attributes chargeBattery(const Attributes& voltages) {
  // 400000 of 4000000 µAh is 10 %. The voltage scales both sides alike and cancels out of the
  // level, so the tests can vary it and still expect 10.
  return testing::with({{"type", "Battery\n"},
                        {"status", "Discharging\n"},
                        {"charge_now", "400000\n"},
                        {"charge_full", "4000000\n"},
                        {"charge_full_design", "4400000\n"},
                        {"current_now", "1000000\n"}},
                       voltages);
}

// Firmware that reports a voltage of 0 must not make the level 0 / 0.
TEST_F(FakeSysfs, PassesOverVoltagesThatAreNotPositive) {
  struct Case {
    const char* what;
    Attributes voltages;
    double designVoltage;  // 0: the values that need it fail with `want`
    std::string want = {};
  };
  const std::string notPositive = "convert @/voltage_min_design: voltage \"0\" is not positive";
  // A design voltage that is not positive is passed over for the next source: maximum, then
  // minimum, then the present voltage. If none is positive, the failure names the first source
  // that was there. With both the minimum and the present voltage at 0, that is
  // voltage_min_design.
  const std::vector<Case> cases = {
      {"minimum 0", {{"voltage_min_design", "0\n"}, {"voltage_now", "3600000\n"}}, 3.6},
      {"maximum 0",
       {{"voltage_max_design", "0\n"},
        {"voltage_min_design", "3700000\n"},
        {"voltage_now", "3600000\n"}},
       3.7},
      {"maximum below 0", {{"voltage_max_design", "-1\n"}, {"voltage_now", "3600000\n"}}, 3.6},
      {"present 0 only",
       {{"voltage_now", "0\n"}},
       0,
       "convert @/voltage_now: voltage \"0\" is not positive"},
      {"all 0", {{"voltage_min_design", "0\n"}, {"voltage_now", "0\n"}}, 0, notPositive},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = "BAT" + std::to_string(i);
    tree_.clear();
    addSupply(name, chargeBattery(c.voltages));
    if (c.designVoltage > 0) {
      auto reading = read();
      ASSERT_TRUE(reading) << reading.error().text;
      EXPECT_DOUBLE_EQ(reading->designVoltage, c.designVoltage);
      EXPECT_DOUBLE_EQ(reading->current / reading->full * 100, 10);
      continue;
    }
    // Voltage is not among the failed values: a present voltage of 0 is still reported as read,
    // and only conversions refuse it. The other five all carry the same cause.
    std::string cause = c.want;
    cause.replace(cause.find('@'), 1, classPath() + "/" + name);
    EXPECT_EQ(failureOf(), "{Current:" + cause + " Full:" + cause + " Design:" + cause +
                               " ChargeRate:" + cause + " DesignVoltage:" + cause + "}");
  }
}

// A charge battery's level must be exactly what the same energy would give:
// at exactly 15 % it alerts like an energy battery does.
TEST_F(FakeSysfs, TurnsChargeIntoEnergyExactly) {
  struct Case {
    long long chargeNow, chargeFull, microvolts;
  };
  // In each row charge_now is exactly 15 % of charge_full, and both products with the voltage are
  // whole µWh. For the first, 660000 × 11550000 = 7.623e12 pWh, or 7623000 µWh. The integer
  // divisions below therefore lose nothing, and the two batteries can be compared for equality.
  const Case cases[] = {
      {660000, 4400000, 11550000}, {450000, 3000000, 11100000},  {735000, 4900000, 7600000},
      {307500, 2050000, 3850000},  {1200000, 8000000, 15400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.chargeNow << "/" << c.chargeFull << " at " << c.microvolts);
    tree_.clear();
    const auto text = [](long long value) { return std::to_string(value) + "\n"; };
    // voltage_now is only 1 µV, so a conversion that used it instead of the design voltage would
    // give a far smaller energy and fail the last comparison.
    addSupply("CHARGE",
              chargeBattery({{"voltage_max_design", text(c.microvolts)}, {"voltage_now", "1\n"}}));
    tree_.set("CHARGE", "charge_now", text(c.chargeNow));
    tree_.set("CHARGE", "charge_full", text(c.chargeFull));
    auto charge = read();
    ASSERT_TRUE(charge) << charge.error().text;
    const double level = chargeLevel(charge->current, charge->full);
    // A result even one rounding step above 15 would keep the alert from being raised.
    EXPECT_LE(level, 15);

    // The same battery reporting energy in whole µWh.
    tree_.removeSupply("CHARGE");
    // The charge battery had to go first: CHARGE sorts before ENERGY and would still be the one at
    // index 0.
    addBattery("ENERGY", {{"energy_now", text(c.chargeNow * c.microvolts / 1'000'000)},
                          {"energy_full", text(c.chargeFull * c.microvolts / 1'000'000)}});
    auto energy = read();
    ASSERT_TRUE(energy) << energy.error().text;
    EXPECT_EQ(level, chargeLevel(energy->current, energy->full));
    EXPECT_EQ(charge->current, energy->current);
  }
}

// Some fuel gauges report averages and the open-circuit voltage only.
TEST_F(FakeSysfs, FallsBackToAveragesForTheRateAndTheVoltage) {
  struct Case {
    const char* what;
    Attributes attributes;
    double chargeRate;  // pW
    double voltage;
  };
  const Attributes base = {{"type", "Battery\n"},
                           {"status", "Discharging\n"},
                           {"charge_now", "1000000\n"},
                           {"charge_full", "4000000\n"},
                           {"charge_full_design", "4000000\n"}};
  const auto with = [&](const Attributes& more) { return testing::with(base, more); };
  // Together the rows fix the order of the sources. For the rate it is power_now, current_now,
  // power_avg, current_avg; for the voltage it is voltage_now, voltage_avg, voltage_ocv. In the
  // fourth row 100000 µA × 4000000 µV gives 0.4e12 pW, where the average power would have given
  // 2.5e12.
  const Case cases[] = {
      {"averages only",
       with({{"current_avg", "-500000\n"},
             {"voltage_avg", "3700000\n"},
             {"voltage_ocv", "3800000\n"}}),
       -1.85e12, 3.7},
      {"open-circuit voltage only",
       with({{"current_avg", "500000\n"}, {"voltage_ocv", "3800000\n"}}), 1.9e12, 3.8},
      {"average power before average current",
       with(
           {{"power_avg", "2500000\n"}, {"current_avg", "500000\n"}, {"voltage_avg", "3700000\n"}}),
       2.5e12, 3.7},
      {"present current before average power",
       with({{"current_now", "100000\n"},
             {"power_avg", "2500000\n"},
             {"voltage_now", "4000000\n"},
             {"voltage_avg", "3700000\n"}}),
       0.4e12, 4.0},
      {"present power first",
       with(
           {{"power_now", "1234000\n"}, {"current_now", "100000\n"}, {"voltage_now", "4000000\n"}}),
       1.234e12, 4.0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    tree_.clear();
    addSupply("BAT" + std::to_string(i), c.attributes);
    auto reading = read();
    ASSERT_TRUE(reading) << reading.error().text;
    EXPECT_DOUBLE_EQ(reading->chargeRate, c.chargeRate);
    EXPECT_DOUBLE_EQ(reading->voltage, c.voltage);
    // None of the cases has a design voltage, so it falls back to the same voltage as the present
    // one, averages and open-circuit voltage included.
    EXPECT_DOUBLE_EQ(reading->designVoltage, c.voltage);
    EXPECT_DOUBLE_EQ(reading->current / reading->full * 100, 25);
  }
}

// Sysfs has no FIFOs, but a tree that does must not hold the loop.
TEST_F(FakeSysfs, FailsAFifoInsteadOfWaitingOnIt) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. BAT0 sorts
  // first, so the search meets its FIFO type and must pass it over; BAT1 is then found and its
  // FIFO value must read as empty. Both the search and the read are covered.
  addBattery("BAT1", {}, {"energy_now"});
  tree_.make("BAT1", "energy_now", Odd::Fifo);
  addBattery("BAT0", {}, {"type"});
  tree_.make("BAT0", "type", Odd::Fifo);
  EXPECT_EQ(failureOf(),
            "{Current:read " + attributePath("BAT1", "energy_now") + ": file is empty}");
}

TEST_F(FakeSysfs, ReportsAFolderWhereAFileShouldBe) {
  addBattery("BAT0", {}, {"energy_now"});
  // A folder can be opened for reading, and only the read itself fails, so the text says "read"
  // and not "open".
  tree_.make("BAT0", "energy_now", Odd::Folder);
  EXPECT_EQ(failureOf(),
            "{Current:read " + attributePath("BAT0", "energy_now") + ": is a directory}");
}

TEST_F(FakeSysfs, LooksTheBatteryUpAnewOnEveryRead) {
  addBattery("BAT1");
  ASSERT_TRUE(read());
  EXPECT_EQ(read()->current, 9e12);
  // BAT0 sorts before BAT1 and takes over index 0, so the same call now gives 3e12 instead of
  // 9e12. A remembered name or an open file from the first read would show here.
  addBattery("BAT0", {{"energy_now", "3000000\n"}});
  ASSERT_TRUE(read());
  EXPECT_EQ(read()->current, 3e12);
  tree_.set("BAT0", "energy_now", "4000000\n");
  EXPECT_EQ(read()->current, 4e12);
}

// The kernel's integers at exactly 15 % give a level of exactly 15, which alerts, whatever
// their size; one µWh or µAh more does not.
TEST_F(FakeSysfs, AlertsAtExactlyFifteenPercentByTheKernelsIntegers) {
  struct Case {
    const char* what;
    Attributes battery;
    double level;
    bool alerts;
  };
  const Attributes laptop = {{"type", "Battery\n"},
                             {"status", "Discharging\n"},
                             {"charge_now", "300000\n"},
                             {"charge_full", "2000000\n"},
                             {"charge_full_design", "2100000\n"},
                             {"current_now", "1234567\n"},
                             {"voltage_min_design", "7221000\n"},
                             {"voltage_now", "7600000\n"}};
  // The kernel's test driver: 100 µAh at 3.3 mV, less than a µWh.
  const Attributes testPower = {{"type", "Battery\n"},           {"status", "Discharging\n"},
                                {"charge_now", "10\n"},          {"charge_full", "100\n"},
                                {"charge_full_design", "100\n"}, {"current_now", "-1600\n"},
                                {"voltage_now", "3300\n"}};
  // The rows one unit above pin the level down to the last digit of a double, since the alert
  // depends on which side of 15 it falls. The test driver's battery holds 100 × 3300 = 330000 pWh,
  // or 0.33 µWh. Rounded to whole µWh, both its charge and its capacity would become 0, so the
  // conversion has to keep pWh.
  const Case cases[] = {
      {"energy",
       testing::with(kEnergyBattery, {{"energy_now", "6209511\n"}, {"energy_full", "41396740\n"}}),
       15, true},
      {"energy, one µWh above",
       testing::with(kEnergyBattery, {{"energy_now", "6209512\n"}, {"energy_full", "41396740\n"}}),
       15.000002415649154, false},
      {"charge", laptop, 15, true},
      {"charge, one µAh above", testing::with(laptop, {{"charge_now", "300001\n"}}),
       15.000050000000002, false},
      {"test driver at 10 %", testPower, 10, true},
      {"test driver at 15 %", testing::with(testPower, {{"charge_now", "15\n"}}), 15, true},
      {"test driver at 16 %", testing::with(testPower, {{"charge_now", "16\n"}}), 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.clear();
    addSupply("BAT0", c.battery);
    auto reading = read();
    ASSERT_TRUE(reading) << reading.error().text;
    EXPECT_EQ(chargeLevel(reading->current, reading->full), c.level);
    EXPECT_EQ(alerts(), c.alerts);
  }
}

// Random batteries at exactly 15 % from the kernel test driver's size up to 100 Wh, as energy
// and as charge at a random voltage: each alerts and, one µWh or µAh fuller, does not. Where
// the charge times the voltage is whole µWh, a battery that reports that energy instead (the
// second one) has the very same level. A hundred of each kind in the quick run, and the long
// run (label slow) goes on to two thousand.
class FifteenPercent : public FakeSysfs {
 protected:
  void checkRandomBatteries(int count);
};

TEST_F(FifteenPercent, AlertsAtEverySize) { checkRandomBatteries(100); }

// The seed is fixed and the energy batteries come first, so the first hundred of those are the
// same as in the quick run.
TEST_F(FifteenPercent, AlertsAtEverySizeLongRun) { checkRandomBatteries(2000); }

void FifteenPercent::checkRandomBatteries(int count) {
  // A fixed seed gives the same batteries on every run with the same standard library, so a
  // failing case can be repeated.
  std::mt19937_64 random(0x5eed15);
  const auto text = [](long long value) { return std::to_string(value) + "\n"; };
  std::uniform_int_distribution<long long> gaugeMicrovolts(3300, 20'000'000);
  // log-uniform from the test driver's 0.33 µWh to 100 Wh, in pWh
  std::uniform_real_distribution<double> logSize(std::log(3.3e5), std::log(1e14));
  for (const bool charge : {false, true}) {
    tree_.clear();
    if (charge) {
      // The design voltage is a placeholder that each turn of the loop overwrites. voltage_now
      // stays at 1 µV, so it cannot stand in for the design voltage unnoticed.
      addSupply("BAT0", chargeBattery({{"voltage_max_design", "1\n"}, {"voltage_now", "1\n"}}));
    } else {
      addBattery("BAT0");
    }
    // BAT1 sorts second, so it does not affect alerts(), which judges BAT0. It is read only as the
    // twin, at index 1.
    addBattery("BAT1");
    const std::string nowAttribute = charge ? "charge_now" : "energy_now";
    const std::string fullAttribute = charge ? "charge_full" : "energy_full";
    for (int i = 0; i < count; ++i) {
      const bool twin = charge && i % 2 == 1;  // whole mV and thousands of µAh: whole µWh
      long long microvolts = 1'000'000;        // an energy battery's pWh are its µWh × 10⁶
      if (charge) microvolts = gaugeMicrovolts(random);
      // Rounded down before k is worked out, so that k fits the voltage really used. The smallest
      // draw, 3300 µV, still leaves 3000.
      if (twin) microvolts -= microvolts % 1000;
      // pWh divided by µV gives µAh, and a twentieth of that is k. Since now is 3k and full is
      // 20k, the level is exactly 15 % for every k. An energy battery of 1e14 pWh gets k =
      // 5000000, which makes 15000000 of 100000000 µWh. The lower bound of 1 keeps tiny batteries
      // from having a capacity of 0.
      long long k = std::max(
          1LL, std::llround(std::exp(logSize(random)) / static_cast<double>(microvolts) / 20));
      if (twin) k = std::max(1000LL, k - k % 1000);
      const long long now = 3 * k;
      const long long full = 20 * k;
      SCOPED_TRACE(::testing::Message()
                   << nowAttribute << " " << now << "/" << full << " at " << microvolts << " µV");
      if (charge) tree_.set("BAT0", "voltage_max_design", text(microvolts));
      tree_.set("BAT0", nowAttribute, text(now));
      tree_.set("BAT0", fullAttribute, text(full));
      EXPECT_TRUE(alerts());
      if (twin) {
        // Exact for a twin: with k = 25000 and 7221000 µV, now is 75000 µAh, and 75000 × 7221000 /
        // 1000000 is 541575 with no remainder. The products stay near 1e14 at most, well within a
        // long long.
        tree_.set("BAT1", "energy_now", text(now * microvolts / 1'000'000));
        tree_.set("BAT1", "energy_full", text(full * microvolts / 1'000'000));
        auto reading = read(0);
        auto energy = read(1);
        ASSERT_TRUE(reading && energy);
        EXPECT_EQ(chargeLevel(reading->current, reading->full),
                  chargeLevel(energy->current, energy->full));
        EXPECT_EQ(reading->current, energy->current);
        EXPECT_EQ(reading->full, energy->full);
      }
      // Must come after the comparison with the twin, which needs the level at exactly 15 %. Even
      // at 100 Wh, one µWh more gives about 15.000001 %, which a double tells from 15 with ease.
      // The next turn sets the value anew.
      tree_.set("BAT0", nowAttribute, text(now + 1));
      EXPECT_FALSE(alerts());
    }
  }
}

}  // namespace
}  // namespace battery_watch
