#include "platform/io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace battery_watch {
namespace {

using Clock = std::chrono::steady_clock;

// How often SIGALRM comes while an Interrupted write runs.
constexpr std::chrono::microseconds kTick{10'000};

// Waits until `fd` can take a write or `deadline` has passed; returns false
// only in the second case. A descriptor in error counts as ready: its write
// then fails at once.
bool writableBy(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

void onAlarm(int) {}

// Lets SIGALRM end a write that waits, whatever the parent left: a handler
// without SA_RESTART, so that write() returns what it wrote, or EINTR, and the
// signal unblocked. None of these calls can fail.
void letAlarmsInterrupt() {
  struct sigaction action = {};
  action.sa_handler = onAlarm;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  ::sigemptyset(&alarm);
  ::sigaddset(&alarm, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
}

// SIGALRM every kTick while it lives. It repeats, rather than firing once at
// the deadline, because a signal that comes just before write() is entered
// interrupts nothing, and the write would then wait on.
class Ticks {
 public:
  Ticks() { every(kTick); }
  ~Ticks() { every({}); }
  Ticks(const Ticks&) = delete;
  Ticks& operator=(const Ticks&) = delete;

 private:
  static void every(std::chrono::microseconds period) {
    const timeval interval{.tv_sec = 0, .tv_usec = static_cast<suseconds_t>(period.count())};
    const itimerval timer{.it_interval = interval, .it_value = interval};
    ::setitimer(ITIMER_REAL, &timer, nullptr);
  }
};

}  // namespace

Output openOutput(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return {fd, Output::Way::Plain};
  if (S_ISSOCK(status.st_mode)) return {fd, Output::Way::Send};
  if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) return {fd, Output::Way::Plain};
  // Opening the descriptor through /proc gives a description of its own;
  // fcntl() on `fd` would change the one it shares with its parent. O_NOCTTY:
  // a session leader without a controlling terminal, as the supervisor starts
  // the watcher, would otherwise take a terminal it opens as its own (recent
  // kernels give none to an open for writing alone, but older ones do). The
  // master end of a pseudo-terminal cannot be opened anew: /dev/ptmx opened
  // anew makes a new pair, which nobody reads.
  unsigned int number = 0;
  if (!S_ISCHR(status.st_mode) || ::ioctl(fd, TIOCGPTN, &number) != 0) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int twin = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (twin >= 0) return {twin, Output::Way::Twin};
  }
  // It cannot be opened anew (no /proc, another user's terminal, a FIFO that
  // nobody reads yet, no descriptor left), so its writes block, and O_NONBLOCK
  // on `fd` would change the parent's description too. poll() alone cannot
  // make up for that: a pipe with room for part of a long line, and a terminal
  // with room for one byte, report POLLOUT, and the write() then waits for the
  // rest. A timer can: while a line is written, SIGALRM ends a write that
  // waits, and the line is given up at the deadline, whatever it is written to.
  return interruptedOutput(fd);
}

Output interruptedOutput(int fd) {
  letAlarmsInterrupt();
  return {fd, Output::Way::Interrupted};
}

void writeLine(const Output& output, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  const auto deadline = Clock::now() + kLinePatience;
  std::optional<Ticks> ticks;
  if (output.way == Output::Way::Interrupted) ticks.emplace();
  std::string_view rest = line;
  while (!rest.empty()) {
    if (!writableBy(output.fd, deadline)) return;  // Nobody reads: the line is lost.
    const ssize_t written =
        output.way == Output::Way::Send
            ? ::send(output.fd, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
            : ::write(output.fd, rest.data(), rest.size());
    if (written < 0) {
      // A write that a tick ended may still find room at once in poll().
      if (errno == EINTR && Clock::now() >= deadline) return;
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // Nobody is left to tell.
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

void sleepFor(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{.tv_sec = static_cast<time_t>(seconds.count()),
                .tv_nsec = static_cast<long>((duration - seconds).count())};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

}  // namespace battery_watch
