/*
 * Checks the low-battery alert by what a recording notify-send on $PATH writes down, and by how
 * the process ends when that program is missing or fails.
 */
#include "watch/alert.h"

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;

TEST(Alert, RunsNotifySendAnewForEveryAlert) {
  const testing::RecorderOnPath recorder;
  raiseLowBatteryAlert();
  ASSERT_TRUE(notify.has_value());
  raiseLowBatteryAlert();
  EXPECT_EQ(recorder.records(), testing::recordedAlert() + testing::recordedAlert());
}

TEST(Alert, EndsTheProcessWithStatus2WhenTheNotificationFails) {
  const testing::RecorderOnPath recorder;
  fs::remove(recorder.program());
  // The call runs in a child process, so its exit leaves this test alive for the second case.
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2),
              "^panic: exec: \"notify-send\": executable file not found in \\$PATH\n$");
  // Without an execute bit the lookup would skip this script and report not found again.
  recorder.dir().write("bin/notify-send", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2), "^panic: exit status 1\n$");
}

}  // namespace
}  // namespace battery_watch
