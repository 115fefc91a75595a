// Usage: first_read FILE PROGRAM
// Starts PROGRAM and prints how many microseconds pass from just before its
// exec to its first read of FILE, as inotify reports it; then ends PROGRAM.
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace {

long long nowNanoseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_read FILE PROGRAM\n");
    return 2;
  }
  const int events = ::inotify_init1(IN_CLOEXEC);
  if (events < 0 || ::inotify_add_watch(events, argv[1], IN_ACCESS) < 0) {
    std::perror(argv[1]);
    return 1;
  }
  char* childArgv[] = {argv[2], nullptr};
  pid_t pid = 0;
  const long long start = nowNanoseconds();
  if (const int error = ::posix_spawn(&pid, argv[2], nullptr, nullptr, childArgv, environ)) {
    std::fprintf(stderr, "posix_spawn %s: error %d\n", argv[2], error);
    return 1;
  }
  alignas(inotify_event) char buffer[4096];
  const ssize_t size = ::read(events, buffer, sizeof buffer);
  const long long end = nowNanoseconds();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  if (size <= 0) {
    std::perror("inotify read");
    return 1;
  }
  std::printf("%lld\n", (end - start) / 1000);
  return 0;
}
