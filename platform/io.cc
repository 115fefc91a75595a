#include "platform/io.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace battery_watch {

void writeLine(int fd, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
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
