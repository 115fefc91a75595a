#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace battery_watch {

// What went wrong, worded for the user: the text is printed as it is.
struct Failure {
  std::string text;
};

// A result or the failure that kept it from being made.
template <typename T>
using Result = std::expected<T, Failure>;

// Returns `text` with control bytes, backslashes and bytes outside ASCII
// written as \xNN, so that text from outside keeps a failure on one line.
std::string printable(std::string_view text);

// Returns `text` with its ASCII letters in lower case.
std::string lowerCase(std::string text);

// Returns `error` as the C library describes it, in lower case and without
// locale: "no such file or directory".
std::string describeErrno(int error);

// Returns "<call> <path>: <description of error>", e.g.
// "open /tmp/missing: no such file or directory".
Failure systemFailure(std::string_view call, std::string_view path, int error);

}  // namespace battery_watch
