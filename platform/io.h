#pragma once

#include <chrono>
#include <string_view>

namespace battery_watch {

// How long writeLine() waits for a reader that is slow to make room.
inline constexpr std::chrono::milliseconds kLinePatience{100};

// A descriptor that writeLine() writes to, and how it keeps each write from
// waiting longer than kLinePatience.
struct Output {
  enum class Way {
    Plain,        // a file: its writes wait for the disk alone
    Twin,         // a description of our own that never blocks
    Send,         // a socket: each send() with MSG_DONTWAIT
    Interrupted,  // a write that a timer's SIGALRM ends
  };
  int fd = -1;
  Way way = Way::Plain;
};

// Returns the way to write to what `fd` writes to without ever blocking and
// without a change to the flags of the description `fd` shares with the
// process's parent. A pipe, a FIFO or a character device (a terminal) is opened
// anew, close-on-exec, as a description of its own with O_NONBLOCK and
// O_NOCTTY; where that cannot be done, its writes are ended by a timer. A
// socket is sent to with MSG_DONTWAIT. A file, or anything else, is `fd` as it is.
Output openOutput(int fd);

// The way openOutput() takes for a pipe or a terminal that cannot be opened
// anew: `fd` as it is, with a handler of SIGALRM that lets the timer end a
// write that waits.
Output interruptedOutput(int fd);

// Writes `text` and a newline to `output` in one write(2) or send(2), so that
// the line shows whole and at once on a pipe or a file. Waits at most
// kLinePatience for it to take the line and drops what is left of it then;
// other failures to write are ignored.
void writeLine(const Output& output, std::string_view text);

// Sleeps for `duration`, resuming after interruptions until it has passed.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace battery_watch
