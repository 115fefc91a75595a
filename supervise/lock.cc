/*
 * Settles who runs the watcher through fcntl() record locks on one file, whose content is never
 * used. lockFolder() picks the folder, openLock() checks it and opens the file, and the descriptor
 * then goes to tryLock(), waitForLock() or lockHolder(). A holder must keep that descriptor open,
 * since closing any descriptor of the file drops all of the process's record locks on it.
 */
#include "supervise/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace battery_watch {
namespace {

constexpr const char* kLockName = "battery-watch.pid";

// The C library's own words for `error`, as a shell's tools print them
// ("Permission denied"), without locale.
std::string reasonOf(int error) {
  const char* text = ::strerrordesc_np(error);
  return text ? text : "error " + std::to_string(error);
}

// Returns "" for an unset, empty or relative value, which sends lockFolder() on to its next
// choice.
std::string absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

// Makes `folder` and its missing parents, each for the user alone; returns 0
// or the errno of the first that could not be made.
int makeFolders(const std::string& folder) {
  struct stat status;
  if (::stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  const size_t slash = folder.find_last_of('/');
  // With only /home/u there, /home/u/.cache/x recurses up to /home/u, then makes .cache and x in
  // turn; slash > 0 ends the recursion below the root.
  if (slash != std::string::npos && slash > 0) {
    if (const int error = makeFolders(folder.substr(0, slash)); error != 0) return error;
  }
  // EEXIST is no failure: another process may have made the folder since stat().
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

bool setLock(int fd, int command, short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  // F_SETLKW can be interrupted by a signal while it waits, so it is resumed; with F_SETLK a lock
  // held elsewhere fails at once and gives false, as other errors do.
  while (::fcntl(fd, command, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The process that holds a lock on the byte at `start`, or 0.
pid_t holderOf(int fd, off_t start) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = 1;
  // F_GETLK reports a lock that would conflict with this one, so the calling process's own locks
  // never show.
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid;
}

}  // namespace

Result<std::string> lockFolder() {
  if (std::string runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime;
  std::string user = "/run/user/" + std::to_string(::getuid());
  struct stat status;
  if (::lstat(user.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::getuid()) {
    return user;
  }
  if (std::string cache = absoluteVariable("XDG_CACHE_HOME"); !cache.empty()) return cache;
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache";
  return std::unexpected(Failure{"neither XDG_RUNTIME_DIR, " + user +
                                 " nor HOME is there, so there is no private folder for the "
                                 "supervisor's lock"});
}

Result<std::optional<UniqueFd>> openLock(const std::string& folder, bool make,
                                         const std::string& whose) {
  if (make) {
    if (const int error = makeFolders(folder); error != 0) {
      return std::unexpected(
          Failure{"cannot make " + folder + " for the supervisor's lock: " + reasonOf(error)});
    }
  }
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0) {
    if (!make && errno == ENOENT) return std::nullopt;
    return std::unexpected(
        Failure{"cannot make " + folder + " for the supervisor's lock: " + reasonOf(errno)});
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(
        Failure{folder + ", the folder for the supervisor's lock, belongs to another user"});
  }
  // 022 covers the write bits of group and others: 0755 passes, while 0775 leaves 020 and is
  // refused.
  if ((status.st_mode & 022) != 0) {
    return std::unexpected(Failure{"other users can write to " + folder +
                                   ", so it cannot hold the supervisor's lock"});
  }
  const std::string path = folder + "/" + kLockName;
  const Failure notPlain{path + " is not a plain file, so it cannot be the supervisor's lock"};
  if (::lstat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return std::unexpected(notPlain);
  } else if (!make) {
    return std::nullopt;
  }
  // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO planted after the check is
  // neither followed nor waited on.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (make ? O_CREAT : 0);
  UniqueFd fd(::open(path.c_str(), flags, 0600));
  if (!fd.valid()) {
    if (errno == ELOOP) return std::unexpected(notPlain);
    if (!make && errno == ENOENT) return std::nullopt;
    return std::unexpected(Failure{"cannot write the " + whose + " lock " + path});
  }
  // Checks what was really opened, as the path may have changed since lstat(): a FIFO opens with
  // O_RDWR without an error.
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(notPlain);
  }
  return std::optional<UniqueFd>(std::move(fd));
}

bool tryLock(int fd, bool unitWatcher) {
  // Both kinds of holder need byte 0, so they shut each other out; the range is taken whole or not
  // at all.
  return setLock(fd, F_SETLK, F_WRLCK, 0, unitWatcher ? 2 : 1);
}

bool waitForLock(int fd) { return setLock(fd, F_SETLKW, F_WRLCK, 0, 2); }

std::optional<LockHolder> lockHolder(int fd) {
  const pid_t pid = holderOf(fd, 0);
  if (pid == 0) return std::nullopt;
  // A supervisor leaves byte 1 free: with pid 500 on byte 0, the second query gives 0, which is
  // not 500, so unitWatcher is false.
  return LockHolder{pid, holderOf(fd, 1) == pid};
}

}  // namespace battery_watch
