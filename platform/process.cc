#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

namespace battery_watch {
namespace {

bool isProgram(const std::string& candidate) {
  struct stat status;
  return ::stat(candidate.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
         (status.st_mode & 0111) != 0;
}

// How notify-send starts: the standard streams on /dev/null and no other
// descriptor, every signal at its default and none blocked, whatever this
// process was given by its own parent. The set-up calls can fail only for
// want of memory; the first failure is kept and reported by runAndWait().
class CleanStart {
 public:
  CleanStart() {
    check(::posix_spawn_file_actions_init(&actions_));
    check(::posix_spawnattr_init(&attributes_));
    if (error_ != 0) return;
    check(::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    check(::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    check(::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    check(::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    check(::posix_spawnattr_setsigdefault(&attributes_, &all));
    check(::posix_spawnattr_setsigmask(&attributes_, &none));
    check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  }
  ~CleanStart() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  CleanStart(const CleanStart&) = delete;
  CleanStart& operator=(const CleanStart&) = delete;

  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  void check(int result) {
    if (error_ == 0) error_ = result;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

}  // namespace

Result<void> describeWaitStatus(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return std::unexpected(Failure{"exit status " + std::to_string(WEXITSTATUS(status))});
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* description = ::sigdescr_np(signal);  // untranslated, unlike strsignal()
    std::string text =
        "signal: " + (description ? lowerCase(description) : "signal " + std::to_string(signal));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return std::unexpected(Failure{std::move(text)});
  }
  return std::unexpected(Failure{"wait status " + std::to_string(status)});
}

Result<std::string> findExecutable(std::string_view name, std::string_view searchPath) {
  for (size_t start = 0; !searchPath.empty();) {
    const size_t colon = searchPath.find(':', start);
    std::string_view folder = searchPath.substr(start, colon - start);
    if (folder.empty()) folder = ".";
    std::string candidate(folder);
    candidate.append("/").append(name);
    if (isProgram(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::unexpected(
      Failure{"exec: \"" + std::string(name) + "\": executable file not found in $PATH"});
}

Result<void> runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const CleanStart start;
  pid_t pid = 0;
  // glibc's posix_spawn reports the child's exec error as its own result.
  int error = start.error();
  if (error == 0) {
    error = ::posix_spawn(&pid, program.c_str(), start.actions(), start.attributes(), argv.data(),
                          environ);
  }
  if (error != 0) {
    return std::unexpected(
        Failure{"fork/exec " + printable(program) + ": " + describeErrno(error)});
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(Failure{"wait: " + describeErrno(errno)});
  }
  return describeWaitStatus(status);
}

// None of these calls can fail: the signals are valid and may be changed.
void setUpSignals() {
  // A parent that ignores SIGCHLD would have the kernel reap notify-send, and
  // waitpid() would fail after a delivered alert.
  static_cast<void>(::signal(SIGCHLD, SIG_DFL));
  // A reader of standard output that goes away must not end the watcher: its
  // lines are then lost, and write() failures are ignored.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  // Started in the background of a shell whose terminal has `stty tostop`, it
  // would be stopped at its first line, and watch nothing until resumed; with
  // SIGTTOU ignored, the terminal lets the line through (POSIX).
  static_cast<void>(::signal(SIGTTOU, SIG_IGN));
  // An ignored or blocked signal stays so across exec: the signals that stop a
  // program must end this one, whatever its parent left.
  sigset_t stops;
  ::sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    static_cast<void>(::signal(signal, SIG_DFL));
    ::sigaddset(&stops, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

Result<void> runCommand(const std::vector<std::string>& arguments) {
  const char* searchPath = std::getenv("PATH");
  auto program = findExecutable(arguments.at(0), searchPath ? searchPath : "");
  if (!program) return std::unexpected(program.error());
  return runAndWait(*program, arguments);
}

}  // namespace battery_watch
