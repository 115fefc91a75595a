#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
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

// posix_spawn file actions and their cleanup, which must run on every path.
class NullStreams {
 public:
  NullStreams() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  ~NullStreams() { ::posix_spawn_file_actions_destroy(&actions_); }
  NullStreams(const NullStreams&) = delete;
  NullStreams& operator=(const NullStreams&) = delete;

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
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

  const NullStreams streams;
  pid_t pid = 0;
  // glibc's posix_spawn reports the child's exec error as its own result.
  if (const int error =
          ::posix_spawn(&pid, program.c_str(), streams.get(), nullptr, argv.data(), environ))
    return std::unexpected(
        Failure{"fork/exec " + printable(program) + ": " + describeErrno(error)});

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(Failure{"wait: " + describeErrno(errno)});
  }
  return describeWaitStatus(status);
}

Result<void> runCommand(const std::vector<std::string>& arguments) {
  const char* searchPath = std::getenv("PATH");
  auto program = findExecutable(arguments.at(0), searchPath ? searchPath : "");
  if (!program) return std::unexpected(program.error());
  return runAndWait(*program, arguments);
}

}  // namespace battery_watch
