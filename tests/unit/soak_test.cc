// Long runs in fast time: the loop and the reader must behave on the millionth
// cycle as on the first, and hold no more memory or descriptors. A million
// loop cycles through rotating readings (low, recovered, charging, not a
// number, failed reads of each kind) with the pause injected away alert exactly
// where the state table says, with the lines and pauses it gives; five
// thousand rounds of real reads through trees that succeed and fail hold no
// heap and no descriptor (heap in use is 0 under AddressSanitizer, whose
// LeakSanitizer watches instead). Both are quick: label unit alone.
#include <gtest/gtest.h>
#include <malloc.h>

#include "battery/battery.h"
#include "power_supply_tree.h"
#include "test_util.h"
#include "watch/loop.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;

size_t openDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Heap in use, the large blocks that malloc maps on their own too; 0 under
// AddressSanitizer, whose own allocator LeakSanitizer watches. glibc counts the
// chunks that its per-thread cache holds as in use, so two figures compare only
// where the same work came just before each: here a read or a cycle, never the
// listing of descriptors, whose own frees stay cached.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

BatteryReading at(double current, double full, BatteryState state) {
  return {.state = state, .current = current, .full = full};
}

TEST(Soak, AMillionCyclesAlertExactlyAsTheTableSays) {
  constexpr auto D = BatteryState::Discharging;
  constexpr auto C = BatteryState::Charging;
  struct Step {
    Result<BatteryReading> read;
    bool alert;
  };
  // It starts and ends armed; three alerts, three failed reads, one pause for
  // a failure that lasted and one for every good read.
  const std::vector<Step> rotation = {
      {at(50, 100, D), false},
      {at(10, 100, D), true},
      {at(9, 100, D), false},
      {at(0, 0, D), false},  // not a number: stays warned
      {std::unexpected(Failure{"{State:Invalid state `Not charging`}"}), false},
      {std::unexpected(Failure{"Could not retrieve battery info: `Not found`"}), false},
      {at(9, 100, C), false},  // charging re-arms
      {at(0, 0, C), false},
      {at(12, 100, D), true},
      {at(5, 0, D), false},  // infinite: re-arms
      {std::unexpected(Failure{"Could not retrieve battery info: `All fields had not nil errors`"}),
       false},
      {at(15, 100, D), true},
      {at(16, 100, D), false},
  };
  constexpr size_t kAlertsPerRotation = 3, kLinesPerRotation = 3, kPausesPerRotation = 11;
  const size_t rotations = 1'000'000 / rotation.size() + 1;

  size_t step = 0, alerts = 0, misplaced = 0, lines = 0, pauses = 0;
  bool alerted = false;
  WatchLoop loop({
      .readBattery = [&](int) { return rotation[step % rotation.size()].read; },
      .raiseLowBatteryAlert = [&] { alerted = true; },
      .printLine = [&](std::string_view) { ++lines; },
      .pause = [&](std::chrono::nanoseconds) { ++pauses; },
  });
  const size_t descriptors = openDescriptors();
  size_t heap = 0;
  for (; step < rotations * rotation.size(); ++step) {
    if (step == rotation.size()) heap = heapInUse();  // as a cycle leaves it, see heapInUse
    alerted = false;
    loop.runCycle();
    alerts += alerted;
    misplaced += alerted != rotation[step % rotation.size()].alert;
  }
  const size_t heapAfter = heapInUse();
  EXPECT_EQ(misplaced, 0u);
  EXPECT_EQ(alerts, kAlertsPerRotation * rotations);
  EXPECT_EQ(lines, kLinesPerRotation * rotations);
  EXPECT_EQ(pauses, kPausesPerRotation * rotations);
  EXPECT_FALSE(loop.warning());
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(heapAfter, heap);
}

// Reads through trees that succeed and fail in every way, many times over.
TEST(Soak, TheReaderHoldsNothingBetweenReads) {
  const testing::TempDir dir;
  const testing::PowerSupplyTree tree(dir.path());
  tree.add("AC", {{"type", "Mains\n"}})
      .add("BAT0", {{"type", "Battery\n"},
                    {"status", "Discharging\n"},
                    {"energy_now", "1\n"},
                    {"energy_full", "2\n"},
                    {"energy_full_design", "3\n"},
                    {"power_now", "4\n"},
                    {"voltage_now", "5\n"}})
      .add("BAT1", {{"type", "Battery\n"},
                    {"status", "Charging\n"},
                    {"charge_now", "1\n"},
                    {"charge_full", "x\n"},
                    {"voltage_now", ""}})
      .add("BAT2", {{"type", "Battery\n"}});

  const std::string root = dir.path().string();
  const auto readAll = [&] {
    size_t failures = 0;
    for (int index = 0; index < 4; ++index) failures += !readBattery(index, root);
    failures += !readBattery(0, root + "/nowhere");
    return failures;
  };
  ASSERT_EQ(readAll(), 4u);  // all but BAT0
  const size_t descriptors = openDescriptors();
  ASSERT_EQ(readAll(), 4u);  // the heap as a read leaves it, see heapInUse
  const size_t heap = heapInUse();
  for (int round = 0; round < 5000; ++round) ASSERT_EQ(readAll(), 4u);
  const size_t heapAfter = heapInUse();
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(heapAfter, heap);
}

}  // namespace
}  // namespace battery_watch
