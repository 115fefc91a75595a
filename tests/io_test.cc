#include "platform/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/unique_fd.h"

namespace battery_watch {
namespace {

// Fills what `fd` writes to without a change to its description's flags: a
// pipe through a description of its own that never blocks, a socket with sends
// that never wait.
void fill(int fd, bool socket) {
  const std::string block(4096, 'x');
  if (socket) {
    while (::send(fd, block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    return;
  }
  const UniqueFd filler(
      ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(filler.valid());
  while (::write(filler.get(), block.data(), block.size()) > 0) {
  }
}

// Reads what is there now from a reader that never blocks.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// A full pipe or socket whose reader has stalled: the line is dropped rather
// than waited for, and once there is room again the next line goes whole. The
// descriptors the watcher writes to stay blocking, as its parent left them.
TEST(WriteLine, DropsALineThatAFullPipeOrSocketCannotTake) {
  struct Case {
    const char* what;
    bool socket;
    bool twin;  // written through nonBlockingTwin()
  };
  const Case cases[] = {
      {"pipe", false, true},
      {"pipe, as it was given", false, false},
      {"socket", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                       : ::pipe2(ends, O_CLOEXEC),
              0);
    const UniqueFd reader(ends[0]), writer(ends[1]);
    const int twin = c.twin ? nonBlockingTwin(writer.get()) : writer.get();
    const UniqueFd ownTwin(twin != writer.get() ? twin : -1);
    EXPECT_EQ(ownTwin.valid(), c.twin && !c.socket);
    fill(writer.get(), c.socket);
    // It waits 100 ms for room; a second leaves a slow machine ample margin.
    const auto start = std::chrono::steady_clock::now();
    writeLine(twin, "lost");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(::fcntl(reader.get(), F_SETFL, O_NONBLOCK), 0);
    const std::string filled = drain(reader.get());
    EXPECT_EQ(filled.find("lost"), std::string::npos);
    EXPECT_FALSE(filled.empty());
    writeLine(twin, "{State:Invalid state `Not charging`}");
    EXPECT_EQ(drain(reader.get()), "{State:Invalid state `Not charging`}\n");
    EXPECT_EQ(::fcntl(writer.get(), F_GETFL) & O_NONBLOCK, 0);
  }
}

}  // namespace
}  // namespace battery_watch
