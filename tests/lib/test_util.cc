// The shared test support of test_util.h.
#include "test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace battery_watch::testing {

// Under CTest, TEST_TMPDIR is the build's short folder, which may not be there
// yet; beside each folder a note of the process that made it tells the
// clean-up which folders a test that was ended left behind.
TempDir::TempDir() {
  // The leading :: picks GoogleTest's function over this class of the same name. The folder's name
  // is appended without a separator, so this path must end in one.
  const std::string parent = ::testing::TempDir();
  ::mkdir(parent.c_str(), 0700);  // mkdtemp says what fails
  std::string pattern = parent + "battery-watch-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards. A failure is
  // recorded, but the constructor runs on.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
  path_ = pattern;
  std::ofstream(path_.string() + ".owner") << ::getpid() << '\n';
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  // The note goes last, so a folder half removed when the process ends still has its owner beside
  // it.
  std::filesystem::remove(path_.string() + ".owner", ignored);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative,
                                     std::string_view content, std::filesystem::perms perms) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  // Set after writing, so that a mode without write permission does not stop the content from
  // going in.
  std::filesystem::permissions(file, perms);
  return file;
}

// A missing or unreadable file gives an empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Commas stand on both sides of each number, as in ",3,7,", so that a search for ",3," cannot
// match 13. With none to list the result is ",".
std::string inheritableFds() {
  std::string fds = ",";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) fds += std::to_string(fd) + ",";
  }
  return fds;
}

Terminal::Terminal() {
  master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  // The slave side can be opened only after both calls. On failure `slave` is left unset, which
  // callers can test for.
  if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
  slave = UniqueFd(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
}

void writeAround(int fd, std::string_view block, std::size_t times) {
  // Opening through /proc gives a new description for a pipe or terminal, so O_NONBLOCK does not
  // reach `fd` itself. Writing stops after `times` blocks or once nothing more fits.
  const UniqueFd filler(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                               O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(filler.valid());
  while (times-- > 0 && ::write(filler.get(), block.data(), block.size()) > 0) {
  }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = ::getenv(name);
  had_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer that getenv gave. `had_` tells an unset
  // variable from an empty one.
  if (had_) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// `dir_` must be declared before the variables that use its path. PATH is replaced rather than
// extended, so a lookup by name searches only this bin folder. The descriptors to ignore are
// listed now; inheritable ones opened later are recorded as extra.
RecorderOnPath::RecorderOnPath()
    : path_("PATH", (dir_.path() / "bin").string()),
      ignoreFds_("RECORD_IGNORE_FDS", inheritableFds()),
      recordTo_("RECORD_FILE", (dir_.path() / "record").string()) {
  std::filesystem::create_directories(dir_.path() / "bin");
  std::filesystem::create_symlink(RECORDER_PATH, program());
}

// Must match the recorder's line field for field, final newline included. The empty `extra=` means
// that no descriptor leaked into the child.
std::string recordedAlert() {
  return std::string("argv=[notify-send][-i][") + BATTERY_WATCH_ICON +
         "][Battery LOW][Plug in a charger][-u][critical] mark=unset "
         "stdin=/dev/null stdout=/dev/null stderr=/dev/null "
         "sigblk=0000000000000000 sigign=0000000000000000 extra=\n";
}

}  // namespace battery_watch::testing
