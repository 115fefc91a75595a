/*
 * Lists a power-supply class folder and reads the short attribute files below it through one
 * directory descriptor. open() obtains that descriptor, entries() walks it with getdents64(), and
 * read() opens <entry>/<attribute> relative to it, so an attribute's full path is needed only for
 * messages. A failed read() carries just the attribute, the kind and errno, which describe() words
 * once the caller supplies the path.
 */
#include "battery/power_supply.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>

namespace battery_watch {
namespace {

constexpr std::string_view kClass = "/class/power_supply";

}  // namespace

// Only ENOENT counts: a file that exists but may not be opened, or that fails later, is a cause
// worth reporting over an absent one.
bool AttributeMiss::missing() const { return kind == Kind::Open && error == ENOENT; }

std::string AttributeMiss::describe(std::string_view path) const {
  switch (kind) {
    case Kind::Open:
      return systemFailure("open", path, error).text;
    case Kind::Read:
      return systemFailure("read", path, error).text;
    case Kind::Empty:
      return "read " + printable(path) + ": file is empty";
    case Kind::TooLong:
      return "read " + printable(path) + ": file is too long";
  }
  return {};
}

Result<SupplyClass> SupplyClass::open(std::string_view sysfsRoot) {
  std::array<char, PATH_MAX> folder;
  // Equality is refused too, since the terminating NUL needs the last byte.
  if (sysfsRoot.size() + kClass.size() >= folder.size()) {
    return std::unexpected(systemFailure("open", sysfsRoot, ENAMETOOLONG));
  }
  *std::copy(kClass.begin(), kClass.end(),
             std::copy(sysfsRoot.begin(), sysfsRoot.end(), folder.data())) = '\0';
  UniqueFd fd(::open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(systemFailure("open", folder.data(), errno));
  return SupplyClass(std::move(fd), sysfsRoot);
}

Result<std::vector<std::string>> SupplyClass::entries() const {
  // A second listing starts over; the first needs no lseek() (a poll lists once).
  if (listed_ && ::lseek(fd_.get(), 0, SEEK_SET) < 0) {
    return std::unexpected(systemFailure("readdir", path(), errno));
  }
  // Set before the first getdents64(), so that a listing that fails halfway also makes the next
  // one rewind.
  listed_ = true;
  std::vector<std::string> names;
  names.reserve(8);
  alignas(dirent64) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t size = ::getdents64(fd_.get(), buffer.data(), buffer.size());
    if (size < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemFailure("readdir", path(), errno));
    }
    if (size == 0) break;
    for (size_t offset = 0; offset < static_cast<size_t>(size);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      // Records vary in length with the name, so the step is d_reclen, not sizeof(dirent64).
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
  // std::string compares through char_traits<char>, i.e. as unsigned bytes: byte order.
  std::sort(names.begin(), names.end());
  return names;
}

Attribute<std::string_view> SupplyClass::read(std::string_view entry, std::string_view attribute,
                                              Buffer& buffer) const {
  // Entry names come from getdents64(), so they are at most NAME_MAX bytes.
  std::array<char, NAME_MAX + 32> relative;
  // Nothing checks the length here: after an entry of NAME_MAX bytes, the slash and the NUL leave
  // 30 bytes for the attribute, and "voltage_max_design" takes 18.
  char* end = std::copy(entry.begin(), entry.end(), relative.data());
  *end++ = '/';
  end = std::copy(attribute.begin(), attribute.end(), end);
  *end = '\0';

  // O_NONBLOCK changes nothing for sysfs, but keeps a FIFO from holding the loop.
  const UniqueFd file(
      ::openat(fd_.get(), relative.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) {
    return std::unexpected(AttributeMiss{attribute, AttributeMiss::Kind::Open, errno});
  }
  ssize_t size;
  do {
    size = ::read(file.get(), buffer.data(), buffer.size());
  } while (size < 0 && errno == EINTR);
  if (size < 0) return std::unexpected(AttributeMiss{attribute, AttributeMiss::Kind::Read, errno});
  if (size == 0) return std::unexpected(AttributeMiss{attribute, AttributeMiss::Kind::Empty});
  // A full buffer can't show whether more text follows, so 63 bytes is the longest accepted and
  // exactly 64 is refused.
  if (static_cast<size_t>(size) == buffer.size()) {
    return std::unexpected(AttributeMiss{attribute, AttributeMiss::Kind::TooLong});
  }
  // The view points into the caller's buffer, newline included, and holds only until that buffer
  // is reused or goes away.
  return std::string_view(buffer.data(), static_cast<size_t>(size));
}

std::string SupplyClass::path() const { return std::string(root_).append(kClass); }

std::string SupplyClass::pathOf(std::string_view entry, std::string_view attribute) const {
  std::string full = path();
  full.append("/").append(entry).append("/").append(attribute);
  return full;
}

}  // namespace battery_watch
