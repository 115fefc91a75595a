// The low-battery alert as the watcher raises it, with the recorder
// (tests/lib/recorder.cc) as notify-send alone on a temporary PATH:
// notify-send runs anew for every alert; a notification that fails ends the
// process with status 2 and the exact panic line (in a death test's child);
// and after that line comes the one hint that the session's variables point
// to (DBUS_SESSION_BUS_ADDRESS, $XDG_RUNTIME_DIR/bus, DISPLAY,
// WAYLAND_DISPLAY), as a table of cases.
#include "watch/alert.h"

#include <gtest/gtest.h>

#include "test_util.h"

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

// A desktop session as the user manager passes it on.
class SessionEnv {
 public:
  SessionEnv(const std::string& bus, const std::string& runtime, const std::string& display,
             const std::string& wayland)
      : bus_("DBUS_SESSION_BUS_ADDRESS", bus),
        runtime_("XDG_RUNTIME_DIR", runtime),
        display_("DISPLAY", display),
        wayland_("WAYLAND_DISPLAY", wayland) {}

 private:
  testing::ScopedEnv bus_, runtime_, display_, wayland_;
};

TEST(Alert, EndsTheProcessWithStatus2WhenTheNotificationFails) {
  const testing::RecorderOnPath recorder;
  // Bus and display are both given, so no hint is due. The patterns below end right after the
  // panic line, and an added hint would fail them.
  const SessionEnv session("unix:path=/run/user/1000/bus", "", ":0", "");
  fs::remove(recorder.program());
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2),
              "^panic: exec: \"notify-send\": executable file not found in \\$PATH\n$");
  recorder.dir().write("bin/notify-send", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2), "^panic: exit status 1\n$");
}

// After the exact first line, one line names what the environment shows missing.
TEST(Alert, NamesTheLikelyCauseAfterThePanicLine) {
  const testing::RecorderOnPath recorder;
  fs::remove(recorder.program());  // a link to the recorder, which must stay as it is
  recorder.dir().write("bin/notify-send", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  const fs::path runtime = recorder.dir().path() / "runtime";
  fs::create_directories(runtime);
  const std::string withBus = recorder.dir().path() / "with-bus";
  // An empty plain file will do: the rows with withBus expect no hint about the bus although
  // nothing listens there.
  recorder.dir().write("with-bus/bus", "");
  const std::string noBus =
      "hint: notify-send needs the session bus, but DBUS_SESSION_BUS_ADDRESS is not set and "
      "there is no \\$XDG_RUNTIME_DIR/bus\n";
  const std::string noDisplay =
      "hint: neither DISPLAY nor WAYLAND_DISPLAY is set: the desktop session, and with it the "
      "notification server, may not be up yet\n";
  struct Case {
    const char* bus;
    std::string runtime;
    const char* display;
    const char* wayland;
    std::string hint;
  };
  // Either display variable is enough to keep the display hint away, as the first two rows show.
  // An empty string counts as not set.
  const Case cases[] = {
      {"unix:path=/x", "", ":0", "", ""},
      {"unix:path=/x", "", "", "wayland-0", ""},
      {"", withBus, ":0", "", ""},  // the bus at its standard place
      {"", runtime.string(), ":0", "", noBus},
      {"", "", "", "wayland-0", noBus},
      {"", "", "", "", noBus},  // the bus first: without it nothing is delivered
      {"unix:path=/x", "", "", "", noDisplay},
      {"", withBus, "", "", noDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bus << "|" << c.runtime << "|" << c.display);
    const SessionEnv session(c.bus, c.runtime, c.display, c.wayland);
    // With an empty hint the pattern closes right after the panic line, so those rows also prove
    // that no hint is printed.
    EXPECT_EXIT(raiseLowBatteryAlert(), ::testing::ExitedWithCode(2),
                "^panic: exit status 1\n" + c.hint + "$");
  }
}

}  // namespace
}  // namespace battery_watch
