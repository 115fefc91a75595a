#include "watch/alert.h"

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;

class Alert : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv path_{"PATH", (dir_.path() / "bin").string()};
  ScopedEnv ignoreFds_{"RECORD_IGNORE_FDS", testing::inheritableFds()};
  ScopedEnv recordTo_{"RECORD_FILE", (dir_.path() / "record").string()};
};

TEST_F(Alert, RunsNotifySendAnewForEveryAlert) {
  fs::create_directories(dir_.path() / "bin");
  fs::create_symlink(RECORDER_PATH, dir_.path() / "bin/notify-send");
  raiseLowBatteryAlert();
  ASSERT_TRUE(notify.has_value());
  raiseLowBatteryAlert();
  const std::string once = std::string("argv=[notify-send][-i][") + BATTERY_WATCH_ICON +
                           "][Battery LOW][Plug in a charger][-u][critical] mark=unset "
                           "stdin=/dev/null stdout=/dev/null stderr=/dev/null extra=\n";
  EXPECT_EQ(readFile(dir_.path() / "record"), once + once);
}

TEST_F(Alert, EndsTheProcessWithStatus2WhenTheNotificationFails) {
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2),
              "^panic: exec: \"notify-send\": executable file not found in \\$PATH\n$");
  dir_.write("bin/notify-send", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2), "^panic: exit status 1\n$");
}

}  // namespace
}  // namespace battery_watch
