#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace battery_watch {

// How long the supervisor waits after an end that was not asked for before it
// starts the watcher again.
inline constexpr std::chrono::seconds kRestartPause{5};

// What the supervisor waits for.
struct SupervisorEvent {
  enum class Kind {
    Ended,    // the watcher ended; `status` says how, as waitpid() gives it
    Stop,     // SIGTERM, SIGINT or SIGHUP: the session ends, or a stop
    Timeout,  // the deadline passed
  };
  Kind kind;
  int status = 0;
};

// What the supervisor does to the world, so that a test can stand in for it.
struct SupervisorDeps {
  using Clock = std::chrono::steady_clock;
  // Starts the watcher in a process group of its own; returns its pid.
  std::function<pid_t()> start;
  // Waits for the next event, up to `deadline` where there is one.
  std::function<SupervisorEvent(std::optional<Clock::time_point> deadline)> wait;
  // Asks the watcher `pid` and its group to end (SIGTERM).
  std::function<void(pid_t pid)> stopWatcher;
  // Ends what is left of the process group `pid` once its watcher ended.
  std::function<void(pid_t pid)> endGroup;
  // Whether the watcher is still installed.
  std::function<bool()> installed;
  std::function<void(std::string_view line)> say;
  std::function<Clock::time_point()> now;
};

// The line for a watcher that ended with the wait status `status`:
// "the watcher ended with status N" or "the watcher was ended by SIGNAME".
std::string describeEnd(int status);

// Runs the watcher and starts it again kRestartPause after every end that was
// not asked for, each end followed by the end of its process group. Returns 0
// once asked to stop (after the watcher and its group have ended), or 1 once
// the watcher is no longer installed, after a line that says so.
int supervise(const std::string& watcher, const SupervisorDeps& deps);

}  // namespace battery_watch
