// The supervisor (battery-watch-supervisor) where no user manager runs the
// watcher. Its restart logic on a fake clock, each wait taking the next event
// of a script: a new start exactly 5 s after every end that was not asked for,
// after its group's end and one line; a stop that ends it for good, in a run or
// in the pause; giving up once the watcher is removed. Its lock on real files,
// with the kernel's answers: the holder named (a supervisor told from the
// unit's watcher), nothing held after a SIGKILL, nothing written to the file,
// its folder made for the user alone and only when asked, a folder others can
// write to or a lock that is a link, a folder or a FIFO refused with the line
// that names it, and the folder taken from the session's variables. Its
// children, as real processes: started with every signal at its default and
// none blocked in a session of their own, ended with their parent (also one
// killed with SIGKILL), and their group ended with them (with SIGKILL where a
// process ignores SIGTERM). The session tests (tests/session/supervisor_test.sh)
// run the installed autostart command around it.
#include "supervise/supervisor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "supervise/children.h"
#include "supervise/lock.h"
#include "test_util.h"

namespace battery_watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = SupervisorDeps::Clock;
using Kind = SupervisorEvent::Kind;
using testing::failureText;
using testing::ScopedEnv;
using testing::TempDir;

// The supervisor's world on a fake clock: each wait takes the next event of a
// script, and a Timeout moves the clock to the deadline the supervisor gave.
class FakeWorld {
 public:
  explicit FakeWorld(std::deque<SupervisorEvent> events) : events_(std::move(events)) {}

  SupervisorDeps deps() {
    return {
        .start =
            [this] {
              starts.push_back(now_);
              return next_pid_++;
            },
        .wait =
            [this](std::optional<Clock::time_point> deadline) {
              deadlines.push_back(deadline);
              if (events_.empty()) throw std::runtime_error("waited past the end of the script");
              const SupervisorEvent event = events_.front();
              events_.pop_front();
              if (event.kind == Kind::Timeout) {
                EXPECT_TRUE(deadline) << "a timeout without a deadline";
                if (deadline) now_ = *deadline;
              }
              return event;
            },
        .stopWatcher = [this](pid_t pid) { stopped.push_back(pid); },
        .endGroup = [this](pid_t pid) { ended.push_back(pid); },
        .installed = [this] { return installed; },
        .say = [this](std::string_view line) { lines.emplace_back(line); },
        .now = [this] { return now_; },
    };
  }

  Clock::time_point origin() const { return Clock::time_point{}; }

  std::vector<Clock::time_point> starts;
  std::vector<std::optional<Clock::time_point>> deadlines;
  std::vector<pid_t> stopped, ended;
  std::vector<std::string> lines;
  bool installed = true;

 private:
  std::deque<SupervisorEvent> events_;
  Clock::time_point now_{};
  pid_t next_pid_ = 100;
};

constexpr int exitStatus(int code) { return code << 8; }

// Every end that was not asked for is followed by its group's end, one line,
// and a new start exactly 5 s later; the watcher is awaited without a deadline.
TEST(Supervise, StartsAgainFiveSecondsAfterEachEnd) {
  FakeWorld world({{Kind::Ended, exitStatus(2)},
                   {Kind::Timeout},
                   {Kind::Ended, SIGKILL},
                   {Kind::Timeout},
                   {Kind::Stop},
                   {Kind::Ended, SIGTERM}});
  EXPECT_EQ(supervise("/bin/battery-watch", world.deps()), 0);
  const auto t0 = world.origin();
  EXPECT_EQ(world.starts, (std::vector{t0, t0 + 5s, t0 + 10s}));
  EXPECT_EQ(world.deadlines,
            (std::vector<std::optional<Clock::time_point>>{std::nullopt, t0 + 5s, std::nullopt,
                                                           t0 + 10s, std::nullopt, std::nullopt}));
  EXPECT_EQ(world.lines,
            (std::vector<std::string>{"the watcher ended with status 2; it starts again in 5 s",
                                      "the watcher was ended by SIGKILL; it starts again in 5 s"}));
  EXPECT_EQ(world.ended, (std::vector<pid_t>{100, 101, 102}));
  EXPECT_EQ(world.stopped, (std::vector<pid_t>{102}));
}

// A stop while the watcher runs ends it once, waits for its end and its
// group's, and starts nothing more; a stop in the pause ends it at once.
TEST(Supervise, StopsForGood) {
  struct Case {
    const char* what;
    std::deque<SupervisorEvent> events;
    size_t starts;
    std::vector<pid_t> stopped;
  };
  const Case cases[] = {
      {"while it runs, asked twice",
       {{Kind::Stop}, {Kind::Stop}, {Kind::Ended, SIGTERM}},
       1,
       {100}},
      {"in the pause", {{Kind::Ended, exitStatus(2)}, {Kind::Stop}}, 1, {}},
      {"even an exit status 0 is not a stop",
       {{Kind::Ended, 0}, {Kind::Timeout}, {Kind::Stop}, {Kind::Ended, SIGTERM}},
       2,
       {101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorld world(c.events);
    EXPECT_EQ(supervise("/bin/battery-watch", world.deps()), 0);
    EXPECT_EQ(world.starts.size(), c.starts);
    EXPECT_EQ(world.stopped, c.stopped);
    EXPECT_EQ(world.ended.size(), c.starts) << "each watcher's group ends with it";
  }
}

// Once the watcher is removed (its package removed), it starts no more.
TEST(Supervise, GivesUpOnceTheWatcherIsRemoved) {
  FakeWorld world({{Kind::Ended, exitStatus(2)}, {Kind::Timeout}});
  world.installed = false;
  EXPECT_EQ(supervise("/opt/bw/battery-watch", world.deps()), 1);
  EXPECT_EQ(world.starts.size(), 1u);
  ASSERT_EQ(world.lines.size(), 2u);
  EXPECT_EQ(world.lines[1],
            "the watcher /opt/bw/battery-watch is not installed any more, so it does not start "
            "again");
}

// A process that holds the lock until it is told to go, and then ends.
class Holder {
 public:
  Holder(const fs::path& folder, bool unitWatcher) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      auto lock = openLock(folder, true, "supervisor's");
      const bool taken = lock && *lock && tryLock((*lock)->get(), unitWatcher);
      const char answer = taken ? 'y' : 'n';
      if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    taken_ = answer == 'y';
  }
  ~Holder() { kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }
  bool taken() const { return taken_; }

 private:
  pid_t pid_ = 0;
  bool taken_ = false;
};

// The kernel names the holder and tells the unit's watcher from a supervisor;
// a holder killed with SIGKILL holds nothing; nothing is written to the file.
TEST(Lock, TheKernelNamesItsHolder) {
  const TempDir dir;
  const fs::path folder = dir.path() / "run";
  for (const bool unitWatcher : {false, true}) {
    SCOPED_TRACE(unitWatcher ? "the unit's watcher" : "a supervisor");
    Holder holder(folder, unitWatcher);
    ASSERT_TRUE(holder.taken());
    auto lock = openLock(folder, true, "supervisor's");
    ASSERT_TRUE(lock && *lock);
    const int fd = (*lock)->get();
    const auto held = lockHolder(fd);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->pid, holder.pid());
    EXPECT_EQ(held->unitWatcher, unitWatcher);
    EXPECT_FALSE(tryLock(fd, false));
    EXPECT_FALSE(tryLock(fd, true));
    holder.kill();
    EXPECT_FALSE(lockHolder(fd));
    EXPECT_TRUE(tryLock(fd, unitWatcher));
    EXPECT_EQ(fs::file_size(folder / "battery-watch.pid"), 0u);
  }
}

// The folder is made for the user alone, the lock for the user alone; without
// `make` nothing is made at all.
TEST(Lock, MakesItsFolderPrivateAndOnlyWhenAsked) {
  const TempDir dir;
  const fs::path folder = dir.path() / "home/.cache";
  auto lock = openLock(folder, false, "supervisor's");
  ASSERT_TRUE(lock);
  EXPECT_FALSE(*lock);
  EXPECT_FALSE(fs::exists(dir.path() / "home"));
  lock = openLock(folder, true, "supervisor's");
  ASSERT_TRUE(lock && *lock);
  EXPECT_EQ(fs::status(dir.path() / "home").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder / "battery-watch.pid").permissions(), fs::perms(0600));
}

// A folder that others can write to, and a lock that is a link, a folder or a
// FIFO, are refused with the line that names them, made or not.
TEST(Lock, RefusesWhatAnotherUserCouldPlant) {
  const TempDir dir;
  // Writable by its group alone is shared too.
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(0720));
  const fs::path planted = dir.path() / "planted";
  fs::create_directory(planted);
  fs::permissions(planted, fs::perms(0700));
  const std::string theirs = dir.write("theirs", "").string();
  for (const bool make : {false, true}) {
    SCOPED_TRACE(make ? "made" : "not made");
    EXPECT_EQ(failureText(openLock(shared, make, "supervisor's")),
              "other users can write to " + shared.string() +
                  ", so it cannot hold the supervisor's lock");
    for (const char* kind : {"link", "folder", "fifo"}) {
      SCOPED_TRACE(kind);
      const fs::path lock = planted / "battery-watch.pid";
      fs::remove_all(lock);
      if (std::string_view(kind) == "link") fs::create_symlink(theirs, lock);
      if (std::string_view(kind) == "folder") fs::create_directory(lock);
      if (std::string_view(kind) == "fifo") {
        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
      }
      EXPECT_EQ(failureText(openLock(planted, make, "supervisor's")),
                lock.string() + " is not a plain file, so it cannot be the supervisor's lock");
    }
  }
  EXPECT_EQ(testing::readFile(theirs), "");
}

// Where the lock goes: an absolute XDG_RUNTIME_DIR, else (where there is no
// /run/user/UID of the user's) an absolute XDG_CACHE_HOME, else ~/.cache.
TEST(Lock, ItsFolderComesFromTheSession) {
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/it");
    EXPECT_EQ(lockFolder().value_or(""), "/run/it");
  }
  struct stat status;
  const std::string user = "/run/user/" + std::to_string(::getuid());
  if (::lstat(user.c_str(), &status) == 0) GTEST_SKIP() << user << " is there";
  const ScopedEnv runtime("XDG_RUNTIME_DIR", "relative");
  {
    const ScopedEnv cache("XDG_CACHE_HOME", "/c");
    EXPECT_EQ(lockFolder().value_or(""), "/c");
  }
  const ScopedEnv cache("XDG_CACHE_HOME", "c");
  {
    const ScopedEnv home("HOME", "/h");
    EXPECT_EQ(lockFolder().value_or(""), "/h/.cache");
  }
  const ScopedEnv home("HOME", "");
  EXPECT_EQ(failureText(lockFolder()),
            "neither XDG_RUNTIME_DIR, " + user +
                " nor HOME is there, so there is no private folder for the supervisor's lock");
}

constexpr auto kExecutable = fs::perms(0755);

// Whether process `pid` has ended (a zombie counts as ended).
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

// Waits up to 5 s for `condition`.
template <typename Condition>
bool waitFor(Condition condition) {
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Whatever this process ignores and blocks, the watcher starts with every
// signal at its default, none blocked, in a session of its own.
TEST(Children, StartCleanInASessionOfTheirOwn) {
  const TempDir dir;
  const fs::path record = dir.path() / "record";
  const ScopedEnv recordTo("RECORD_FILE", record.string());
  const ScopedEnv slow("RECORD_SLEEP_MS", "200");
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &old), 0);
  sigset_t blocked, before;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  const pid_t pid = startChild(RECORDER_PATH);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGUSR2, &old, nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitFor([&] { return ::getsid(pid) == pid; })) << "no session of its own";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_NE(testing::readFile(record).find(" sigblk=0000000000000000 sigign=0000000000000000"),
            std::string::npos)
      << testing::readFile(record);
}

// The watcher goes with its supervisor, also one killed with SIGKILL.
TEST(Children, EndWithTheirParent) {
  const TempDir dir;
  const fs::path program = dir.write("waits", "#!/bin/sh\nexec sleep 60\n", kExecutable);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t parent = ::fork();
  if (parent == 0) {
    const pid_t child = startChild(program);
    if (::write(ends[1], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ends[1]);
  pid_t child = 0;
  ASSERT_EQ(::read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(ends[0]);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(gone(child));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  EXPECT_TRUE(waitFor([&] { return gone(child); })) << "the child outlived its parent";
}

// What is left in the watcher's group ends too, with SIGKILL where it ignores
// SIGTERM, after kGroupPatience.
TEST(Children, TheirGroupEndsWithThem) {
  const TempDir dir;
  const fs::path pidFile = dir.path() / "left";
  const fs::path program = dir.write(
      "leaves",
      "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $! >'" + pidFile.string() + "'\nexit 0\n",
      kExecutable);
  const pid_t pid = startChild(program);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  ASSERT_TRUE(waitFor([&] { return !testing::readFile(pidFile).empty(); }));
  const pid_t left = std::stoi(testing::readFile(pidFile));
  const auto start = std::chrono::steady_clock::now();
  endGroup(pid);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kGroupPatience);
  EXPECT_TRUE(waitFor([&] { return gone(left); })) << "the group's sleep ran on";
}

}  // namespace
}  // namespace battery_watch
