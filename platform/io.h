#pragma once

#include <chrono>
#include <string_view>

namespace battery_watch {

// Writes `text` and a newline to `fd` in one write(2), so that the line shows
// whole and at once on a pipe or a file. Failures to write are ignored.
void writeLine(int fd, std::string_view text);

// Sleeps for `duration`, resuming after interruptions until it has passed.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace battery_watch
