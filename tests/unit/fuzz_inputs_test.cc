// The fuzzer's inputs in every test run: each seed of fuzz/corpus and each
// input once kept in fuzz/regressions is laid out as a tree
// (tests/lib/fake_tree.h) and read, and the read must succeed or fail in one
// of the forms the manual's OUTPUT lists; and the fuzzer's judge of those
// forms must refuse near misses, or the fuzzer would pass anything.
#include <gtest/gtest.h>

#include "fake_tree.h"
#include "platform/battery.h"
#include "test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;

// Every seed and every input that once crashed the fuzzer, replayed in every test run.
TEST(FuzzInputs, ReadOrFailInAPromisedForm) {
  const testing::TempDir dir;
  const std::string root = (dir.path() / "sys").string();
  int replayed = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    for (const auto& input : fs::directory_iterator(fs::path(FUZZ_DIR) / folder)) {
      if (input.path().filename().string().starts_with(".")) continue;
      SCOPED_TRACE(input.path().string());
      const std::string bytes = testing::readFile(input.path());
      fuzz::buildTree(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), root);
      const auto reading = readBattery(0, root);
      if (!reading) {
        EXPECT_TRUE(fuzz::isPromisedFailure(reading.error().text, root + "/class/power_supply"))
            << reading.error().text;
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

// The fuzzer's judge must tell the reader's forms from near misses.
TEST(FuzzInputs, TheFormCheckRejectsWhatTheReaderNeverSays) {
  const std::string c = "/r/class/power_supply";
  const std::pair<std::string, bool> cases[] = {
      {"Could not retrieve battery info: `Not found`", true},
      {"Could not retrieve battery info: `open " + c + ": no such file or directory`", true},
      {"{ChargeRate:open " + c + "/BAT0/current_now: no such file or directory}", true},
      {"{State:Invalid state `x y` Voltage:parse " + c +
           "/B Voltage:/voltage_now: invalid number \"1 2\"}",
       true},  // an entry name may hold what looks like the next label
      {"Could not retrieve battery info: `Not found", false},
      {"{Voltage:open " + c + "/B/voltage_now: x State:Invalid state `x`}", false},  // out of order
      {"{ChargeRate:open " + c + "/BAT0/current_now: no such file or directory} ", false},
      {"{Current:Invalid state `a\nb`}", false},
      {"{Current:something else}", false},
      {"{}", false},
  };
  for (const auto& [text, promised] : cases) {
    EXPECT_EQ(fuzz::isPromisedFailure(text, c), promised) << text;
  }
}

}  // namespace
}  // namespace battery_watch
