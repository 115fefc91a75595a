#pragma once

#include <chrono>
#include <string_view>

namespace battery_watch {

// How long writeLine() waits for a reader that is slow to make room.
inline constexpr std::chrono::milliseconds kLinePatience{100};

// Returns a descriptor that writes to what `fd` writes to without ever
// blocking: for a pipe or a FIFO, the same pipe opened anew, close-on-exec, as
// a description of its own with O_NONBLOCK, so that the description `fd` shares
// with the process's parent keeps its flags; else, or when that open fails, `fd`.
int nonBlockingTwin(int fd);

// Writes `text` and a newline to `fd` in one write(2), so that the line shows
// whole and at once on a pipe or a file. Waits at most kLinePatience for `fd` to
// take the line and drops what is left of it then; other failures to write are
// ignored.
void writeLine(int fd, std::string_view text);

// Sleeps for `duration`, resuming after interruptions until it has passed.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace battery_watch
