// Running notify-send, with the recorder (tests/lib/recorder.cc) in its place
// on a temporary PATH: the PATH rules (the first executable file, links, an
// empty entry for the current folder, a file too big for 32 bits), the
// arguments in order, and the wait for its end; every way it can fail, worded
// as the manual's OUTPUT says (an exit status, a signal, with core dumped, a
// program that cannot be started, none on PATH, no PATH at all). The
// recorder's line shows the environment passed on, the standard streams on
// /dev/null, no leaked descriptor and no signal blocked or ignored.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

#include "platform/notify.h"
#include "test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;
using testing::failureText;
using testing::ScopedEnv;
using testing::TempDir;

constexpr auto kExecutable = fs::perms(0755);

// Changes the working folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& path) : old_(fs::current_path()) { fs::current_path(path); }
  // fs::current_path() throws when it fails, and a throw from a destructor ends the program, so
  // the old folder must still exist here.
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(FindExecutable, TakesTheFirstExecutableFileOnThePath) {
  const TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "folder/notify-send");  // a folder is not a program
  dir.write("plain/notify-send", "#!/bin/sh\n");     // no execute bit
  dir.write("first/notify-send", "#!/bin/sh\n", kExecutable);
  dir.write("second/notify-send", "#!/bin/sh\n", kExecutable);
  // The wanted name is only a prefix of this one, so a lookup that matched prefixes would wrongly
  // succeed in the "dangling, other, folder" case.
  dir.write("other/notify-sender", "#!/bin/sh\n", kExecutable);
  dir.write("others/notify-send", "#!/bin/sh\n", fs::perms(0601));  // any execute bit will do
  fs::create_directories(d / "linked");
  fs::create_symlink(d / "second/notify-send", d / "linked/notify-send");
  fs::create_directories(d / "dangling");
  fs::create_symlink(d / "nowhere", d / "dangling/notify-send");
  // Bigger than 32 bits can count (sparse): found on 32-bit targets too.
  dir.write("large/notify-send", "#!/bin/sh\n", kExecutable);
  // 5 × 2³⁰ is 5368709120 bytes, past the 4294967296 that 32 bits can count; the wide type keeps
  // the shift itself from overflowing an int.
  fs::resize_file(d / "large/notify-send", std::uintmax_t{5} << 30);
  // The current folder holds an executable notify-send, so an empty entry has something to find.
  // Declared after dir, it is destroyed first, and the old folder is back before dir goes.
  const ScopedCwd cwd(d / "second");

  const std::string notFound = "exec: \"notify-send\": executable file not found in $PATH";
  const std::string p = d.string();
  // The first two cases list the same two programs in opposite order, which shows that the order
  // of the path decides.
  const std::pair<std::string, std::string> cases[] = {
      {p + "/folder:" + p + "/plain:" + p + "/first:" + p + "/second", p + "/first/notify-send"},
      {p + "/second:" + p + "/first", p + "/second/notify-send"},
      {p + "/linked", p + "/linked/notify-send"},
      {p + "/others", p + "/others/notify-send"},
      {p + "/large", p + "/large/notify-send"},
      {p + "/dangling:" + p + "/other:" + p + "/folder", notFound},
      {"", notFound},
      {p + "/plain::" + p + "/first", "./notify-send"},  // an empty entry is the current folder
      {":", "./notify-send"},
      {p + "/plain:", "./notify-send"},
      {":" + p + "/first", "./notify-send"},
      {p + "/nonexistent", notFound},
  };
  for (const auto& [searchPath, want] : cases) {
    SCOPED_TRACE(searchPath);
    auto found = findExecutable("notify-send", searchPath);
    EXPECT_EQ(found ? *found : found.error().text, want);  // either is a text to compare
  }
}

// The recorder on $PATH, started with a variable of ours in the environment.
class Notifications : public ::testing::Test {
 protected:
  std::string records() const { return recorder_.records(); }

  testing::RecorderOnPath recorder_;
  // Members are initialised in the order they are declared, so recorder_ has to stay above this
  // reference to its folder.
  const TempDir& dir_ = recorder_.dir();
  ScopedEnv mark_{"RECORD_MARK", "inherited"};
};

constexpr const char* kStreams =
    " mark=inherited stdin=/dev/null stdout=/dev/null stderr=/dev/null "
    "sigblk=0000000000000000 sigign=0000000000000000 extra=\n";

TEST_F(Notifications, RunsNotifySendWithTheArgumentsInOrder) {
  const Notifier notifier;
  ASSERT_TRUE(notifier.pushNotification("Battery LOW", "Plug in a charger", "/no/such/icon.png",
                                        "critical"));
  // The urgency is compared with its case: "Critical" yields no -u argument, where "critical"
  // above yields two more.
  ASSERT_TRUE(notifier.pushNotification("Title", "Text", "/icon.png", "Critical"));
  EXPECT_EQ(records(),
            std::string("argv=[notify-send][-i][/no/such/icon.png][Battery LOW][Plug in a "
                        "charger][-u][critical]") +
                kStreams + "argv=[notify-send][-i][/icon.png][Title][Text]" + kStreams);
}

TEST_F(Notifications, WaitsForTheCommandToEnd) {
  // records() is read as soon as the call returns, so one that did not wait for the slowed program
  // would find nothing yet.
  const ScopedEnv slow("RECORD_SLEEP_MS", "300");
  ASSERT_TRUE(
      Notifier().pushNotification("Battery LOW", "Plug in a charger", "/i.png", "critical"));
  EXPECT_NE(records(), "");
}

TEST_F(Notifications, WordsEveryWayTheCommandCanFail) {
  const std::string program = recorder_.program().string();
  dir_.write("not-executable", "");
  // Each script signals its own shell through $$. The core limit of 0 matters for SIGSEGV: a dump
  // would add " (core dumped)" to the text. In the last case the script may be executed but its
  // interpreter may not, and the error still names the script.
  const std::pair<std::string, std::string> cases[] = {
      {"#!/bin/sh\nexit 1\n", "exit status 1"},
      {"#!/bin/sh\nexit 255\n", "exit status 255"},
      {"#!/bin/sh\nkill -KILL $$\n", "signal: killed"},
      {"#!/bin/sh\nkill -TERM $$\n", "signal: terminated"},
      {"#!/bin/sh\nulimit -c 0; kill -SEGV $$\n", "signal: segmentation fault"},
#ifndef TESTS_UNDER_QEMU_USER  // where exec's own failures end the child with status 127
      {"no interpreter line\n", "fork/exec " + program + ": exec format error"},
      // Not even root may run a file without an execute bit.
      {"#!" + (dir_.path() / "not-executable").string() + "\n",
       "fork/exec " + program + ": permission denied"},
#endif
  };
  for (const auto& [script, want] : cases) {
    SCOPED_TRACE(script);
    fs::remove(program);
    // This has to be the path that recorder_.program() gives, since the expected texts are built
    // from it.
    dir_.write("bin/notify-send", script, kExecutable);
    auto pushed = Notifier().pushNotification("t", "b", "/i.png", "critical");
    // Stops the test here on a success, because error() may only be read when there is one.
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().text, want);
  }
}

TEST_F(Notifications, FailsWhenNotifySendIsNotOnThePath) {
  const std::string notFound = "exec: \"notify-send\": executable file not found in $PATH";
  fs::remove(recorder_.program());
  EXPECT_EQ(failureText(Notifier().pushNotification("t", "b", "/i", "critical")), notFound);
  ::unsetenv("PATH");
  // Having no PATH at all reads the same as a PATH without a match.
  EXPECT_EQ(failureText(Notifier().pushNotification("t", "b", "/i", "critical")), notFound);
}

TEST(DescribeWaitStatus, WordsExitsAndSignals) {
  constexpr int kCoreDumped = 0x80;  // how the kernel marks WCOREDUMP()
  // Raw statuses as waitpid() gives them: the exit code sits in bits 8 to 15, so 1 << 8 is exit 1,
  // and the signal number sits in the low seven bits, with the core flag just above.
  const std::pair<int, std::string> cases[] = {
      {1 << 8, "exit status 1"},
      {SIGKILL, "signal: killed"},
      {SIGABRT | kCoreDumped, "signal: aborted (core dumped)"},
      {SIGSEGV | kCoreDumped, "signal: segmentation fault (core dumped)"},
      {SIGHUP, "signal: hangup"},
  };
  EXPECT_TRUE(describeWaitStatus(0));
  for (const auto& [status, want] : cases) {
    EXPECT_EQ(failureText(describeWaitStatus(status)), want);
  }
}

}  // namespace
}  // namespace battery_watch
