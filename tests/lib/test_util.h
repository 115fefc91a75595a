// What the C++ tests share: temporary folders, scoped environment variables,
// the recorder alone on PATH as notify-send (and the line it records for one
// alert), pseudo-terminals, and writes that fill an output without blocking.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace battery_watch::testing {

// A folder of its own under the test temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to path()/<relative>, making its folders; returns the path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content,
                              std::filesystem::perms perms = std::filesystem::perms(0644)) const;

 private:
  std::filesystem::path path_;
};

// The failure text of a result that must have failed; a success fails the test.
template <typename Result>
std::string failureText(const Result& result) {
  if (result) {
    ADD_FAILURE() << "succeeded where a failure was due";
    return "(no failure)";
  }
  return result.error().text;
}

// Returns the whole content of `path`, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Returns the descriptors above 2 that this process holds open across exec,
// as ",3,7,": those it was started with, which no code of ours opened.
std::string inheritableFds();

// A pseudo-terminal that the test holds both ends of, as a terminal emulator
// would: `master` is the emulator's end, `slave` the one a program writes to.
// Neither is valid when it cannot be made.
struct Terminal {
  Terminal();
  UniqueFd master, slave;
};

// Writes `block` to `fd` up to `times` times, or until it is full, through a
// description of its own that never blocks: `fd`'s own flags stay as they are.
void writeAround(int fd, std::string_view block, std::size_t times = SIZE_MAX);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

// notify-send as the recorder, alone on $PATH: each start appends one line to
// records(), listing descriptors it got from us but none the test runner had.
class RecorderOnPath {
 public:
  RecorderOnPath();

  const TempDir& dir() const { return dir_; }
  std::filesystem::path program() const { return dir_.path() / "bin/notify-send"; }
  std::string records() const { return readFile(dir_.path() / "record"); }

 private:
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv ignoreFds_;
  ScopedEnv recordTo_;
};

// The recorder's line for one low-battery alert, from an environment without RECORD_MARK.
std::string recordedAlert();

}  // namespace battery_watch::testing
