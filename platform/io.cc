#include "platform/io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace battery_watch {
namespace {

using Clock = std::chrono::steady_clock;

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

}  // namespace

int nonBlockingTwin(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return fd;
  // Opening a pipe through /proc gives a new description; fcntl() on `fd`
  // would change the one it shares with its parent.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int twin = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return twin >= 0 ? twin : fd;
}

void writeLine(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  const auto deadline = Clock::now() + kLinePatience;
  std::string_view rest = line;
  while (!rest.empty()) {
    if (!writableBy(fd, deadline)) return;  // Nobody reads: the line is lost.
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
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
