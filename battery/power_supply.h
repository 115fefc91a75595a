#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/unique_fd.h"

namespace battery_watch {

// Why one attribute file gave no text. It is put into words only when it is
// reported, since another attribute often makes up for it.
//
// The name comes first, where the text of a read that succeeds has its own
// std::string_view: GCC 12 and 14 at -O2 mixed up the two sides of
// std::expected<std::string_view, AttributeMiss> when a std::string_view of
// one lay over other members of the other (the name read back with its
// length in place of its pointer; GCC 15, clang and the sanitizer builds
// read it right either way).
struct AttributeMiss {
  enum class Kind { Open, Read, Empty, TooLong };
  std::string_view attribute;  // a literal: names the file
  Kind kind;
  int error = 0;  // Open, Read: errno

  // The file is not there.
  bool missing() const;

  // The cause as the user reads it, for the attribute at `path`:
  //   open|read <path>: <errno text>, read <path>: file is empty|file is too long
  std::string describe(std::string_view path) const;
};

template <typename T>
using Attribute = std::expected<T, AttributeMiss>;

// The power-supply class folder <sysfsRoot>/class/power_supply, held open
// while one reading is taken, so that each attribute costs one openat().
class SupplyClass {
 public:
  // Every attribute we read is one short line; anything longer is not ours.
  using Buffer = std::array<char, 64>;

  // Opens the class folder; the failure reads "open <path>: <errno text>".
  static Result<SupplyClass> open(std::string_view sysfsRoot);

  // The entries' names in byte order; the failure reads "readdir <path>: ...".
  Result<std::vector<std::string>> entries() const;

  // Reads <entry>/<attribute> whole into `buffer`.
  Attribute<std::string_view> read(std::string_view entry, std::string_view attribute,
                                   Buffer& buffer) const;

  std::string path() const;
  std::string pathOf(std::string_view entry, std::string_view attribute) const;

 private:
  SupplyClass(UniqueFd fd, std::string_view root) : fd_(std::move(fd)), root_(root) {}

  UniqueFd fd_;
  std::string root_;
  mutable bool listed_ = false;
};

}  // namespace battery_watch
