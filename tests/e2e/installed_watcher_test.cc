// Runs the installed watcher against a fake /sys (umockdev) with the recorder
// standing in for notify-send, and watches what it does while the test changes
// the fake battery's files:
// - one alert a low spell, again after the charger, started with --help (which
//   it ignores);
// - notify-send's clean start, whatever the watcher's parent left (SIGCHLD
//   ignored, signals blocked and ignored, a leaked descriptor), and SIGTERM,
//   SIGINT and SIGHUP ending it all the same;
// - an alert while standard output is a full pipe, or a pseudo-terminal that
//   nobody reads (which must not become its controlling terminal); in the
//   background of a terminal with `stty tostop`; after the reader of its output
//   went away (it must run on);
// - failure lines that show at once, in a file after what it held, and come
//   once a second while the failure lasts, for each kind of failing tree;
// - the panic with status 2 when the notification cannot be shown;
// - the installed has-battery against the same power-supply trees as the
//   reader's test (tests/lib/power_supply_tree.h);
// - SoaksForAMinute (label slow): about a minute while the battery changes and
//   the notifier is slow every other time, each alert where the table puts it,
//   descriptors constant, no child left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/unique_fd.h"
#include "power_supply_tree.h"
#include "test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;

const std::string kRecordedAlert = testing::recordedAlert();

size_t countLines(const std::string& text) {
  return static_cast<size_t>(std::ranges::count(text, '\n'));
}

// Polls `done` until it holds or `limit` has passed; returns whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A pointer to each of `strings`, then a null one, as exec takes an argument or
// environment list; it points into `strings`, which must outlive it.
std::vector<char*> nullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The fields of a /proc/<pid>/stat after the program's name, from the state
// letter on (the name may hold spaces and brackets), or "" when it cannot be read.
std::string statFields(const fs::path& stat) {
  const std::string text = readFile(stat);
  const size_t close = text.rfind(')');
  return close == std::string::npos ? "" : text.substr(close + 1);
}

std::string childStates(pid_t pid);

// How the watcher's own parent may have left it: signals ignored (inherited
// across exec) and blocked, and a descriptor open without close-on-exec.
struct Parent {
  bool ignoreSignals = false;
  bool blockSignals = false;
  bool strayDescriptor = false;
  bool ownSession = false;  // setsid(): a session leader without a controlling terminal
  int output = -1;          // standard output, when not the stdout file
};

class InstalledWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(UMOCKDEV_PRELOAD).empty()) {
      const char* ci = std::getenv("CI");
      ASSERT_FALSE(ci && std::string(ci) == "true") << "CI must run these: install umockdev";
      GTEST_SKIP() << "umockdev is not installed (apt-get install umockdev)";
    }
    ASSERT_TRUE(fs::exists(INSTALLED_WATCHER)) << "install the build first";
    fs::create_directories(dir_.path() / "bin");
    fs::create_symlink(RECORDER_PATH, dir_.path() / "bin/notify-send");
    tree_.addMains();
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      // A background watcher is its session leader's child, which then ends.
      ::waitpid(background_ ? leader_ : pid_, nullptr, 0);
    }
  }

  void addBattery(const std::string& status, int percent) {
    tree_.add("BAT0", testing::laptopBattery(status, percent));
  }
  void set(const std::string& supply, const std::string& attribute, const std::string& content) {
    tree_.set(supply, attribute, content);
  }

  // The watcher's environment: the fake /sys, and the recorder as notify-send.
  std::vector<std::string> environment(const std::map<std::string, std::string>& extraEnv) const {
    std::map<std::string, std::string> env = {
        {"PATH", (dir_.path() / "bin").string()},
        {"LD_PRELOAD", UMOCKDEV_PRELOAD},
        {"UMOCKDEV_DIR", dir_.path().string()},
        {"RECORD_FILE", record_.string()},
        {"RECORD_IGNORE_FDS", testing::inheritableFds()},
        // The sanitizer runtime need not come first when umockdev is preloaded.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    for (const auto& [name, value] : extraEnv) env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return entries;
  }

  // Starts the watcher, or `command` in its place, as `parent` would.
  void start(const std::map<std::string, std::string>& extraEnv = {}, Parent parent = {},
             std::vector<std::string> command = {INSTALLED_WATCHER}) {
    std::vector<std::string> entries = environment(extraEnv);
    const std::vector<char*> envp = nullTerminated(entries);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (parent.output >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions, parent.output, 1);
    } else {
      // As a shell's >> opens it.
      ::posix_spawn_file_actions_addopen(&actions, 1, stdout_.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    ::posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT, 0644);
    if (parent.strayDescriptor) {
      ::posix_spawn_file_actions_addopen(&actions, 7, "/dev/null", O_RDONLY, 0);
    }
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (parent.blockSignals) {
      sigset_t blocked;
      ::sigemptyset(&blocked);
      for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) ::sigaddset(&blocked, signal);
      ::posix_spawnattr_setsigmask(&attributes, &blocked);
    }
    ::posix_spawnattr_setflags(
        &attributes, static_cast<short>((parent.blockSignals ? POSIX_SPAWN_SETSIGMASK : 0) |
                                        (parent.ownSession ? POSIX_SPAWN_SETSID : 0)));
    // Ignored signals stay ignored across exec; while SIGCHLD is, a child of
    // ours that ends is reaped by the kernel, and none ends meanwhile.
    constexpr int kIgnored[] = {SIGCHLD, SIGHUP, SIGINT, SIGTERM};
    struct sigaction ignore = {}, old[std::size(kIgnored)] = {};
    ignore.sa_handler = SIG_IGN;
    if (parent.ignoreSignals) {
      for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &ignore, &old[i]);
    }
    const std::vector<char*> argv = nullTerminated(command);
    const int error =
        ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (parent.ignoreSignals) {
      for (size_t i = 0; i < std::size(kIgnored); ++i) ::sigaction(kIgnored[i], &old[i], nullptr);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(error, 0);
  }

  // Waits for the watcher to end by itself and returns its wait status; one that
  // does not end fails the test and is killed.
  int waitForExit() {
    int status = -1;
    if (!waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
      ADD_FAILURE() << "the watcher did not end";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return status;
  }

  // Starts the watcher as a shell with job control starts `battery-watch &`: in
  // a process group of its own, under a session leader whose controlling
  // terminal is `terminal`, set to `stty tostop`, and which stays in the
  // terminal's foreground. Standard output is the terminal.
  void startInBackground(int terminal) {
    std::vector<std::string> entries = environment({});
    const std::vector<char*> envp = nullTerminated(entries);
    std::string program = INSTALLED_WATCHER;
    char* argv[] = {program.data(), nullptr};
    const std::string errors = stderr_.string();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd reader(ends[0]), writer(ends[1]);

    leader_ = ::fork();
    ASSERT_GE(leader_, 0);
    if (leader_ == 0) {
      termios modes;
      if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 ||
          ::tcgetattr(terminal, &modes) != 0) {
        ::_exit(1);
      }
      modes.c_lflag |= TOSTOP;
      if (::tcsetattr(terminal, TCSANOW, &modes) != 0) ::_exit(1);
      const pid_t watcher = ::fork();
      if (watcher == 0) {
        const int error = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (::setpgid(0, 0) != 0 || ::dup2(terminal, 1) < 0 || ::dup2(error, 2) < 0) ::_exit(1);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
      }
      if (::write(writer.get(), &watcher, sizeof watcher) != sizeof watcher) ::_exit(1);
      ::waitpid(watcher, nullptr, 0);
      ::_exit(0);
    }
    ASSERT_EQ(::read(reader.get(), &pid_, sizeof pid_), static_cast<ssize_t>(sizeof pid_));
    background_ = true;
  }

  // The state letter of process `pid` ("T" when stopped).
  static std::string stateOf(pid_t pid) {
    const std::string fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    return fields.empty() ? "gone" : fields.substr(1, 1);
  }

  std::string records() const { return readFile(record_); }
  std::string out() const { return readFile(stdout_); }
  std::string err() const { return readFile(stderr_); }

  testing::TempDir dir_;
  testing::PowerSupplyTree tree_{dir_.path() / "sys"};  // what umockdev shows as /sys
  fs::path record_ = dir_.path() / "record";
  fs::path stdout_ = dir_.path() / "stdout";
  fs::path stderr_ = dir_.path() / "stderr";
  pid_t pid_ = -1;
  pid_t leader_ = -1;
  bool background_ = false;
};

// It takes no options: an argument, even --help, changes nothing.
TEST_F(InstalledWatcher, AlertsOncePerLowSpellAndAgainAfterTheCharger) {
  ASSERT_TRUE(fs::exists(INSTALLED_ICON)) << "the icon is installed where the alert points";
  addBattery("Discharging", 16);
  start({}, {}, {INSTALLED_WATCHER, "--help"});
  std::this_thread::sleep_for(1500ms);  // a quiet period: no alert at 16 %
  EXPECT_EQ(records(), "");

  set("BAT0", "energy_now", "7500000\n");  // 15 %
  ASSERT_TRUE(waitFor([&] { return !records().empty(); }));
  EXPECT_EQ(records(), kRecordedAlert);

  // Quiet periods, in which a second alert would show up.
  set("BAT0", "energy_now", "6000000\n");
  std::this_thread::sleep_for(2500ms);
  set("BAT0", "status", "Charging\n");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(records(), kRecordedAlert) << "one alert for one low spell, none while charging";

  set("BAT0", "status", "Discharging\n");  // the charger is pulled while still low
  ASSERT_TRUE(waitFor([&] { return countLines(records()) == 2; }));
  EXPECT_EQ(records(), kRecordedAlert + kRecordedAlert);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), "");
}

// A parent that ignores SIGCHLD must not turn a delivered alert into a panic,
// and notify-send starts clean whatever the watcher was given: the standard
// streams on /dev/null and nothing else, no signal blocked or ignored.
TEST_F(InstalledWatcher, GivesNotifySendACleanStartWhateverItsParentLeft) {
  addBattery("Discharging", 10);
  start({{"RECORD_IGNORE_FDS", ","}},
        {.ignoreSignals = true, .blockSignals = true, .strayDescriptor = true});
  ASSERT_TRUE(waitFor([&] { return !records().empty(); }));
  std::this_thread::sleep_for(2500ms);  // a quiet period, in which a second alert would show up
  EXPECT_EQ(records(), kRecordedAlert);
  EXPECT_EQ(err(), "");
  EXPECT_EQ(childStates(pid_), "");
  int status = 0;
  EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the watcher ended";
}

// An ignored signal stays ignored across exec, and a blocked one blocked: a parent
// that left the signals that stop a program so must not make the watcher unstoppable.
TEST_F(InstalledWatcher, EndsByEachStopSignalWhateverItsParentLeft) {
  tree_.add("BAT0", testing::laptopBattery("Not charging", 50));  // a line a second: it runs
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::sigdescr_np(signal));
    fs::remove(stdout_);
    start({}, {.ignoreSignals = true, .blockSignals = true});
    ASSERT_TRUE(waitFor([&] { return !out().empty(); }));
    ::kill(pid_, signal);
    const int status = waitForExit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
  }
}

// A reader of standard output that stops reading must not hold the watch: a line
// that the full pipe cannot take is dropped, and the fall to 10 % still alerts.
TEST_F(InstalledWatcher, AlertsWhileNobodyReadsStandardOutput) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd reader(ends[0]), writer(ends[1]);
  ::fcntl(writer.get(), F_SETPIPE_SZ, 4096);
  // Filled through a description of its own: the watcher's stays blocking.
  ASSERT_NO_FATAL_FAILURE(testing::writeAround(writer.get(), std::string(4096, 'x')));
  tree_.add("BAT0", testing::laptopBattery("Not charging", 50));  // a line a second
  start({}, {.output = writer.get()});
  // The lines of the reads in this period meet the full pipe, which shows no
  // sign of them: a measured period.
  std::this_thread::sleep_for(2500ms);
  set("BAT0", "energy_now", "5000000\n");
  set("BAT0", "status", "Discharging\n");
  ASSERT_TRUE(waitFor([&] { return !records().empty(); }));
  EXPECT_EQ(records(), kRecordedAlert);
  EXPECT_EQ(err(), "");
}

// The install's check of a battery, which the unit's ExecCondition and the
// autostart script run, takes a battery where the reader finds one, and says
// so in the line it is given where the reader finds none. A FIFO must not hold it.
TEST_F(InstalledWatcher, ChecksForTheBatteryThatTheReaderFinds) {
  ASSERT_TRUE(fs::exists(INSTALLED_BATTERY_CHECK)) << "install the build first";
  for (const testing::BatteryChoice& choice : testing::batteryChoices()) {
    SCOPED_TRACE(choice.what);
    testing::layOut(tree_, choice);
    fs::remove(stdout_);
    start({}, {}, {INSTALLED_BATTERY_CHECK, "no battery here"});
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (choice.battery.empty() ? 1 : 0))
        << status;
    EXPECT_EQ(out(), choice.battery.empty() ? "no battery here\n" : "");
    EXPECT_EQ(err(), "");
  }
}

// A terminal whose reader has stopped (an ssh link gone dead, a hung terminal
// emulator) must not hold the watch: it has room for part of a long failure
// line, which a blocking write would wait on for good. Opened anew by a session
// leader, the terminal must not become the watcher's controlling terminal
// either (O_NOCTTY, or a write-only open on a recent kernel).
TEST_F(InstalledWatcher, AlertsWhileNobodyReadsItsTerminal) {
  const testing::Terminal terminal;
  ASSERT_TRUE(terminal.slave.valid());
  ASSERT_NO_FATAL_FAILURE(testing::writeAround(terminal.slave.get(), std::string(100, 'x')));
  // What the reader took last leaves room for a part of a line.
  char taken[512];
  ASSERT_GT(::read(terminal.master.get(), taken, sizeof taken), 0);
  // Lines of about 1,600 bytes, more than the room left: a name of 250, and five values
  // missing.
  const std::string name = "BAT0-" + std::string(245, 'n');
  tree_.add(name, testing::with(testing::laptopBattery("Discharging", 10), {},
                                {"energy_now", "energy_full", "energy_full_design", "power_now",
                                 "voltage_now"}));
  start({}, {.ownSession = true, .output = terminal.slave.get()});
  // The failure lines of the reads in this period meet the full terminal: a
  // measured period.
  std::this_thread::sleep_for(2500ms);
  tree_.add(name, testing::laptopBattery("Discharging", 10));
  ASSERT_TRUE(waitFor([&] { return !records().empty(); }));
  EXPECT_EQ(records(), kRecordedAlert);
  EXPECT_EQ(err(), "");

  const std::string fields = statFields("/proc/" + std::to_string(pid_) + "/stat");
  int terminalNumber = -1;
  ASSERT_EQ(std::sscanf(fields.c_str(), " %*c %*d %*d %*d %d", &terminalNumber), 1);
  EXPECT_EQ(terminalNumber, 0) << "the watcher took its terminal as its controlling terminal";
}

// Started with `&` from an interactive shell whose terminal has `stty tostop`,
// the watcher is a background job: its first line must not stop it.
TEST_F(InstalledWatcher, KeepsWatchingInTheBackgroundOfATerminalWithTostop) {
  const testing::Terminal terminal;
  ASSERT_TRUE(terminal.slave.valid());
  tree_.add("BAT0", testing::laptopBattery("Not charging", 10));  // a line a second
  startInBackground(terminal.slave.get());
  // Its first line on the terminal; a watcher that it stopped writes none,
  // and the alert below does not come either.
  waitFor([&] {
    pollfd line = {.fd = terminal.master.get(), .events = POLLIN, .revents = 0};
    return ::poll(&line, 1, 0) == 1;
  });
  set("BAT0", "status", "Discharging\n");
  EXPECT_TRUE(waitFor([&] { return !records().empty(); }, 5s))
      << "no alert; the watcher's state: " << stateOf(pid_);
  EXPECT_EQ(records(), kRecordedAlert);
}

// A reader of standard output that goes away must not end the watcher: each
// line after it meets a pipe without a reader (SIGPIPE, unless ignored), and the
// fall to 10 % still alerts.
TEST_F(InstalledWatcher, OutlivesTheReaderOfItsOutput) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd reader(ends[0]);
  const UniqueFd writer(ends[1]);
  tree_.add("BAT0", testing::laptopBattery("Not charging", 50));  // a line a second
  start({}, {.output = writer.get()});
  char line[256];
  ASSERT_GT(::read(reader.get(), line, sizeof line), 0);
  reader = UniqueFd();
  std::this_thread::sleep_for(2500ms);  // it must still run after the lines of this period
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "ended with wait status " << status;
  set("BAT0", "energy_now", "5000000\n");
  set("BAT0", "status", "Discharging\n");
  ASSERT_TRUE(waitFor([&] { return !records().empty(); }));
  EXPECT_EQ(records(), kRecordedAlert);
  EXPECT_EQ(err(), "");
}

struct FailingTree {
  const char* name;
  void (*make)(const testing::PowerSupplyTree& tree);
  std::string line;
};

void PrintTo(const FailingTree& tree, std::ostream* out) { *out << tree.name; }

class FailedReads : public InstalledWatcher, public ::testing::WithParamInterface<FailingTree> {};

// Every failed read prints its line at once, even into a file, which is
// written as it is: after what a log appended to already holds. While the
// failure lasts the watcher reads once a second rather than spinning.
TEST_P(FailedReads, PrintOneLineEachAndDoNotSpin) {
  const std::string earlier = "an earlier line\n";
  dir_.write("stdout", earlier);
  GetParam().make(tree_);
  start();
  ASSERT_TRUE(waitFor([&] { return countLines(out()) >= 4; }));
  std::this_thread::sleep_for(2s);  // a measured period, for the count of its lines below
  ::kill(pid_, SIGTERM);
  const int status = waitForExit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  std::string lines = out();
  ASSERT_TRUE(lines.starts_with(earlier)) << "the watcher wrote over its output: " << lines;
  lines.erase(0, earlier.size());
  const size_t count = countLines(lines);
  EXPECT_LE(count, 7u) << "about one read a second after the second failure";
  std::string want;
  for (size_t i = 0; i < count; ++i) want += GetParam().line + "\n";
  EXPECT_EQ(lines, want);
  EXPECT_EQ(records(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FailedReads,
    ::testing::Values(
        FailingTree{"NoBattery", [](const testing::PowerSupplyTree&) {},
                    "Could not retrieve battery info: `Not found`"},
        FailingTree{"NoClass", [](const testing::PowerSupplyTree& tree) { tree.removeClass(); },
                    "Could not retrieve battery info: `open /sys/class/power_supply: no such "
                    "file or directory`"},
        FailingTree{"NotCharging",
                    [](const testing::PowerSupplyTree& tree) {
                      tree.add("BAT0", testing::laptopBattery("Not charging", 10));
                    },
                    "{State:Invalid state `Not charging`}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstalledWatcher, EndsWithStatus2WhenTheNotificationCannotBeShown) {
  addBattery("Discharging", 10);
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"RECORD_EXIT", "1"}}, "panic: exit status 1\n"},
      {{{"PATH", (dir_.path() / "empty").string()}},
       "panic: exec: \"notify-send\": executable file not found in $PATH\n"},
  };
  for (const auto& [env, firstLine] : cases) {
    SCOPED_TRACE(firstLine);
    fs::remove(stderr_);
    start(env);
    const int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    const std::string text = err();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), firstLine);
  }
}

// The children of `pid`, by their state letters ("Z" for a zombie).
std::string childStates(pid_t pid) {
  std::string states;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string fields = statFields(entry.path() / "stat");
    char state = 0;
    int parent = 0;
    if (std::sscanf(fields.c_str(), " %c %d", &state, &parent) == 2 && parent == pid) {
      states += state;
    }
  }
  return states;
}

size_t openDescriptors(pid_t pid) {
  std::error_code error;
  const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  return error ? 0 : static_cast<size_t>(std::distance(fds, {}));
}

// About a minute of the real watcher while the battery changes and the notifier is
// slow every other time: an alert exactly where the table puts one, descriptors
// constant, and no child left behind.
TEST_F(InstalledWatcher, SoaksForAMinute) {
  addBattery("Discharging", 50);
  start({{"RECORD_SLEEP_MS", "1200"}, {"RECORD_SLOW_EVERY", "2"}});
  // Each state lasts longer than a cycle can (a second's pause and a slow notifier),
  // and each change touches one attribute, so the watcher sees every state and no other.
  struct State {
    const char* attribute;
    const char* content;
    bool alert;
  };
  const State block[] = {
      {"energy_now", "5000000\n", true},                                         // 10 %
      {"energy_now", "4500000\n", false},  {"status", "Charging\n", false},      // re-armed
      {"status", "Discharging\n", true},   {"energy_now", "15000000\n", false},  // 30 %: re-armed
      {"energy_now", "25000000\n", false},
  };
  constexpr int kBlocks = 3;
  std::vector<size_t> fewestDescriptors(kBlocks, SIZE_MAX);
  size_t alerts = 0;
  for (int round = 0; round < kBlocks; ++round) {
    for (const State& state : block) {
      set("BAT0", state.attribute, state.content);
      alerts += state.alert;
      const auto until = std::chrono::steady_clock::now() + 3500ms;
      while (std::chrono::steady_clock::now() < until) {
        fewestDescriptors[round] = std::min(fewestDescriptors[round], openDescriptors(pid_));
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_EQ(countLines(records()), alerts)
          << "after " << state.attribute << " " << state.content;
      EXPECT_EQ(childStates(pid_), "") << "no notifier left running or unreaped";
    }
  }
#ifdef TESTS_UNDER_QEMU_USER
  // qemu-user, which is the process here, opens descriptors of its own when it
  // first needs them: the first round warms it up.
  EXPECT_EQ(fewestDescriptors[1], fewestDescriptors.back());
#else
  EXPECT_EQ(fewestDescriptors.front(), fewestDescriptors.back());
#endif
  EXPECT_GT(fewestDescriptors.back(), 0u);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), "");
}

}  // namespace
}  // namespace battery_watch
