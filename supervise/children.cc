/*
 * Starts a child as the leader of its own session, so that its pid doubles as the process group id
 * that endGroup() signals.
 */
#include "supervise/children.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/io.h"

namespace battery_watch {

pid_t startChild(const std::string& program) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent died in between
  ::setsid();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  // Handlers are reset before the mask is lifted, or a signal blocked since fork() would run the
  // parent's handler here.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), argv);
  ::_exit(127);
}

std::optional<int> reapChildren(pid_t pid) {
  std::optional<int> found;
  int status = 0;
  for (pid_t ended; (ended = ::waitpid(-1, &status, WNOHANG)) > 0;) {
    if (ended == pid) found = status;
  }
  return found;
}

void endGroup(pid_t group) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  // Negated, 0 would name this process's own group, and a failed fork()'s -1 would become pid 1.
  if (group <= 0 || ::kill(-group, SIGTERM) != 0) return;
  const auto deadline = Clock::now() + kGroupPatience;
  while (Clock::now() < deadline) {
    // An ended child stays in its group until reaped, and the probe below would keep finding it.
    reapChildren(0);
    if (::kill(-group, 0) != 0) return;
    sleepFor(20ms);
  }
  ::kill(-group, SIGKILL);
  reapChildren(0);
}

}  // namespace battery_watch
