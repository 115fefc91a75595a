// The supervisor of the watcher where no systemd user manager runs it, and the
// unit's way of running it beside one:
//   battery-watch-supervisor start [WATCHER]  runs WATCHER (the installed
//                                             watcher), and again 5 s after
//                                             every end that was not asked for
//   battery-watch-supervisor watch [WATCHER]  becomes WATCHER, for the unit,
//                                             once no supervisor runs one
//   battery-watch-supervisor stop [--unit-stopped]
//                                            ends the running supervisor
// Each holds the record lock of battery-watch.pid in the user's own folder
// while it runs a watcher, so that one user runs one watcher; the kernel names
// the holder.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/io.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "supervise/children.h"
#include "supervise/lock.h"
#include "supervise/supervisor.h"

using namespace battery_watch;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kUnit = "battery-watch.service";
// How long `stop` waits for the supervisor, its watcher and what that started.
constexpr auto kStopPatience = 10s;

Output errors;

void say(std::string_view text) {
  std::string line = "battery-watch: ";
  line.append(text);
  writeLine(errors, line);
}

[[noreturn]] void refuse(std::string_view text) {
  say(text);
  std::exit(1);
}

bool installed(const std::string& watcher) { return ::access(watcher.c_str(), X_OK) == 0; }

UniqueFd takeLockFile(const std::string& whose) {
  auto folder = lockFolder();
  if (!folder) refuse(folder.error().text);
  auto lock = openLock(*folder, true, whose);
  if (!lock) refuse(lock.error().text);
  std::optional<UniqueFd> file = std::move(*lock);
  if (!file) refuse("cannot write the " + whose + " lock");
  return std::move(*file);
}

// The signals the supervisor waits for, blocked and read from a signalfd: at
// rest it sleeps in one read and wakes for nothing else. They are first set as
// the watcher sets its own, whatever the parent left: SIGCHLD at its default,
// so that the kernel does not reap the watcher unseen, and SIGTTOU and SIGPIPE
// ignored, so that neither a terminal's `stty tostop` nor a reader that went
// away stops it (its lines never wait either: writeLine).
UniqueFd watchSignals() {
  setUpSignals();
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&set, signal);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
}

SupervisorEvent nextEvent(int signals, pid_t child, std::optional<Clock::time_point> deadline) {
  for (;;) {
    // Reaps, too, what the watcher left and this process took over.
    const auto status = reapChildren(child);
    if (child > 0 && status) return {SupervisorEvent::Kind::Ended, *status};
    if (child < 0) return {SupervisorEvent::Kind::Ended, 127 << 8};
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left <= std::chrono::milliseconds::zero()) return {SupervisorEvent::Kind::Timeout};
      timeout = static_cast<int>(left.count());
    }
    pollfd entry{.fd = signals, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready == 0) return {SupervisorEvent::Kind::Timeout};
    if (ready < 0) continue;
    signalfd_siginfo info;
    if (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (info.ssi_signo != SIGCHLD) return {SupervisorEvent::Kind::Stop};
  }
}

int start(const std::string& watcher) {
  // Before the lock: a stop that finds it holds its SIGTERM until it is read.
  const UniqueFd signals = watchSignals();
  if (!signals.valid()) refuse("cannot wait for signals: " + describeErrno(errno));
  if (!installed(watcher))
    refuse("the watcher " + watcher + " is not installed, so it does not start");
  const UniqueFd lock = takeLockFile("supervisor's");
  while (!tryLock(lock.get(), false)) {
    // Anything but another holder (no lock left in the kernel's table) would
    // make this loop spin.
    if (errno != EAGAIN && errno != EACCES) {
      refuse("cannot take the supervisor's lock: " + describeErrno(errno));
    }
    if (const auto holder = lockHolder(lock.get())) {
      if (holder->unitWatcher) {
        say("already running (" + std::string(kUnit) + ", watcher " + std::to_string(holder->pid) +
            ")");
      } else {
        say("already running (supervisor " + std::to_string(holder->pid) + ")");
      }
      return 0;
    }
  }
  pid_t child = 0;
  const SupervisorDeps deps{
      .start = [&] { return child = startChild(watcher); },
      .wait =
          [&](std::optional<Clock::time_point> deadline) {
            return nextEvent(signals.get(), child, deadline);
          },
      .stopWatcher =
          [](pid_t pid) {
            if (pid > 0 && ::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
          },
      .endGroup =
          [&](pid_t pid) {
            endGroup(pid);
            child = 0;
          },
      .installed = [&] { return installed(watcher); },
      .say = say,
      .now = [] { return Clock::now(); },
  };
  return supervise(watcher, deps);
}

int watch(const std::string& watcher) {
  if (!installed(watcher))
    refuse("the watcher " + watcher + " is not installed, so it does not start");
  const UniqueFd lock = takeLockFile("watcher's");
  if (!tryLock(lock.get(), true)) {
    const auto holder = lockHolder(lock.get());
    say("another watcher runs (supervisor " + (holder ? std::to_string(holder->pid) : "") +
        "): this one starts when it ends");
    if (!waitForLock(lock.get())) refuse("cannot take the watcher's lock");
  }
  // The watcher keeps the lock: it is this process, and the descriptor stays open.
  ::fcntl(lock.get(), F_SETFD, 0);
  char* const argv[] = {const_cast<char*>(watcher.c_str()), nullptr};
  ::execv(watcher.c_str(), argv);
  refuse("cannot start the watcher " + watcher + ": " + describeErrno(errno));
}

int stop(bool unitStopped) {
  const auto finish = [&] {
    if (!unitStopped) say("it was not running");
    return 0;
  };
  auto folder = lockFolder();
  if (!folder) {
    if (unitStopped) return 0;
    refuse(folder.error().text);
  }
  // Nothing is made: a stop where nothing ran leaves no folder and no file.
  auto lock = openLock(*folder, false, "supervisor's");
  if (!lock) {
    if (unitStopped) return 0;
    refuse(lock.error().text);
  }
  const std::optional<UniqueFd>& file = *lock;
  if (!file) return finish();
  const int fd = file->get();
  const auto holder = lockHolder(fd);
  if (!holder) return finish();
  const std::string pid = std::to_string(holder->pid);
  if (holder->unitWatcher) {
    refuse("the watcher " + pid + " runs in " + std::string(kUnit) +
           ", which systemctl cannot reach from here; stop it with systemctl --user stop " +
           std::string(kUnit));
  }
  // It ends its watcher and the watcher's group before it ends, and lets go
  // of the lock only then.
  ::kill(holder->pid, SIGTERM);
  const auto deadline = Clock::now() + kStopPatience;
  for (;;) {
    const auto now = lockHolder(fd);
    if (!now || now->pid != holder->pid) return 0;
    if (Clock::now() >= deadline) refuse("the watcher's supervisor " + pid + " did not stop");
    sleepFor(50ms);
  }
}

[[noreturn]] void usage() {
  say("usage: battery-watch-supervisor start|watch [WATCHER], or stop [--unit-stopped]");
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  errors = openOutput(STDERR_FILENO);
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if ((mode == "start" || mode == "watch") && argc <= 3) {
    const std::string watcher = argc == 3 ? argv[2] : BATTERY_WATCH_PATH;
    return mode == "start" ? start(watcher) : watch(watcher);
  }
  if (mode == "stop" && argc <= 3) {
    if (argc == 3 && std::string_view(argv[2]) != "--unit-stopped") usage();
    return stop(argc == 3);
  }
  usage();
}
