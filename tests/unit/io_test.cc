// The watcher's standard output, which must never hold the watch: a pipe, a
// socket and a pseudo-terminal whose reader has stalled with room for part of
// a long line, each as reopened through a description of its own and as
// written when it cannot be reopened (the timer, with SIGALRM blocked by the
// parent): the line is given up only after its 100 ms (a part it took stays,
// the rest is dropped), the next line goes whole once the reader reads again,
// and the descriptor the watcher was given keeps its flags. Also an output
// that polls writable and then takes nothing (an eventfd one short of full),
// and a terminal's master end, written as it is. Each write runs in a child,
// so that one that waits for good ends with it.
#include "platform/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/unique_fd.h"
#include "test_util.h"

namespace battery_watch {
namespace {

using namespace std::chrono_literals;

enum class Kind { Pipe, Socket, Terminal };

// Two ends: the watcher writes to `writer`, a reader that has stalled holds `reader`.
struct Channel {
  explicit Channel(Kind kind) {
    if (kind == Kind::Terminal) {
      testing::Terminal terminal;
      reader = std::move(terminal.master);
      writer = std::move(terminal.slave);
      return;
    }
    int ends[2] = {-1, -1};
    if (kind == Kind::Pipe && ::pipe2(ends, O_CLOEXEC) == 0) {
      ::fcntl(ends[1], F_SETPIPE_SZ, 16 * 4096);
    } else if (kind == Kind::Socket) {
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    }
    reader = UniqueFd(ends[0]);
    writer = UniqueFd(ends[1]);
  }
  UniqueFd reader, writer;
};

// Reads what comes within 100 ms from a reader that never blocks.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  while (::poll(&entry, 1, 100) > 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// How long writeLine() took, or nothing when it did not return within two
// seconds; it runs in a child process, so that a write that waits for good is
// ended with it.
std::optional<std::chrono::steady_clock::duration> timeOf(const Output& output,
                                                          std::string_view text) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    writeLine(output, text);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > start + 2s) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::steady_clock::now() - start;
}

// SIGALRM blocked while it lives, as a parent may leave it to the watcher: exec
// keeps the signal mask.
class AlarmBlocked {
 public:
  AlarmBlocked() {
    sigset_t alarm;
    ::sigemptyset(&alarm);
    ::sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &alarm, &before_);
  }
  ~AlarmBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  AlarmBlocked(const AlarmBlocked&) = delete;
  AlarmBlocked& operator=(const AlarmBlocked&) = delete;

 private:
  sigset_t before_;
};

// A reader that has stalled with room left for a part of a long line: a
// blocking write would take that part and wait for good for the rest. The line
// is dropped instead, after the reader has had its 100 ms to make room, and
// once the reader reads again the next line goes whole. The descriptor the
// watcher was given stays blocking, as its parent left it, and a parent that
// blocked SIGALRM does not keep the timer from ending a write.
TEST(WriteLine, NeverWaitsOnAReaderThatHasStalled) {
  struct Case {
    const char* what;
    Kind kind;
    bool reopened;  // through openOutput(); else as when that cannot be done
  };
  const Case cases[] = {
      {"pipe", Kind::Pipe, true},
      {"pipe that cannot be opened anew", Kind::Pipe, false},
      {"socket", Kind::Socket, true},
      {"terminal", Kind::Terminal, true},
      {"terminal that cannot be opened anew", Kind::Terminal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AlarmBlocked parentsMask;
    const Channel channel(c.kind);
    ASSERT_TRUE(channel.writer.valid());
    const Output output =
        c.reopened ? openOutput(channel.writer.get()) : interruptedOutput(channel.writer.get());
    const UniqueFd ownTwin(output.fd != channel.writer.get() ? output.fd : -1);
    EXPECT_EQ(ownTwin.valid(), c.reopened && c.kind != Kind::Socket);

    std::string line;
    switch (c.kind) {
      case Kind::Pipe:  // fifteen of its sixteen pages: room for 4096 bytes of 5000
        testing::writeAround(channel.writer.get(), std::string(4096, 'x'), 15);
        line = std::string(5000, 'p');
        break;
      case Kind::Socket: {  // empty, so it polls writable, but with room for a part
        const int size = 4096;
        ASSERT_EQ(::setsockopt(channel.writer.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
        line = std::string(20000, 's');
        break;
      }
      case Kind::Terminal: {  // full, then a little read: room for a few KiB at most
        testing::writeAround(channel.writer.get(), std::string(100, 'x'));
        char taken[512];
        ASSERT_GT(::read(channel.reader.get(), taken, sizeof taken), 0);
        line = std::string(16384, 't');
        break;
      }
    }
    const auto took = timeOf(output, line);
    EXPECT_TRUE(took) << "writeLine() waited on the stalled reader";
    EXPECT_GE(took.value_or(100ms), 100ms) << "writeLine() gave up before the reader's 100 ms";

    ASSERT_EQ(::fcntl(channel.reader.get(), F_SETFL, O_NONBLOCK), 0);
    const std::string filled = drain(channel.reader.get());
    EXPECT_EQ(filled.find(line), std::string::npos);
    EXPECT_FALSE(filled.empty());
    writeLine(output, "{State:Invalid state `Not charging`}");
    // A terminal turns the newline into a carriage return and a newline.
    EXPECT_EQ(drain(channel.reader.get()), c.kind == Kind::Terminal
                                               ? "{State:Invalid state `Not charging`}\r\n"
                                               : "{State:Invalid state `Not charging`}\n");
    EXPECT_EQ(::fcntl(channel.writer.get(), F_GETFL) & O_NONBLOCK, 0);
  }
}

// An output that polls writable and then takes nothing, as a terminal may
// with room for one byte when what is left of the line needs two ("\r\n"):
// each tick ends the write with nothing written, and the line is given up at
// the deadline. An eventfd whose count is one short of full shows it at will:
// the line's eight bytes, read as a number, do not fit.
TEST(WriteLine, GivesUpOnAnOutputThatPollsWritableButTakesNothing) {
  const UniqueFd counter(::eventfd(0, EFD_CLOEXEC));
  ASSERT_TRUE(counter.valid());
  const uint64_t nearlyFull = UINT64_MAX - 2;
  ASSERT_EQ(::write(counter.get(), &nearlyFull, sizeof nearlyFull), 8);
  const auto took = timeOf(interruptedOutput(counter.get()), "waiting");
  EXPECT_TRUE(took) << "writeLine() kept writing after its deadline";
}

// The master end of a pseudo-terminal (a terminal emulator's own) cannot be
// opened anew: that would make a new pair, and the lines would go to nobody.
TEST(WriteLine, WritesToTheMasterEndOfATerminalItself) {
  const Channel channel(Kind::Terminal);
  ASSERT_TRUE(channel.writer.valid());
  const Output output = openOutput(channel.reader.get());
  EXPECT_EQ(output.fd, channel.reader.get());
  writeLine(output, "{State:Invalid state `Not charging`}");
  ASSERT_EQ(::fcntl(channel.writer.get(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(drain(channel.writer.get()), "{State:Invalid state `Not charging`}\n");
}

}  // namespace
}  // namespace battery_watch
