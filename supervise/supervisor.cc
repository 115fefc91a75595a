/*
 * Runs the watcher in rounds of two waits: one until it ends, one for the pause before the next
 * start. All effects go through deps, so this code holds only their order and the exit status.
 */
#include "supervise/supervisor.h"

#include <string.h>
#include <sys/wait.h>

namespace battery_watch {

std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) {
    // The name comes without its SIG, as KILL for signal 9; it is null for a signal that has none,
    // and the number stands in.
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return "the watcher was ended by SIG" +
           (name ? std::string(name) : std::to_string(WTERMSIG(status)));
  }
  return "the watcher ended with status " + std::to_string(WEXITSTATUS(status));
}

int supervise(const std::string& watcher, const SupervisorDeps& deps) {
  using Kind = SupervisorEvent::Kind;
  for (;;) {
    const pid_t pid = deps.start();
    bool stopping = false;
    int status = 0;
    for (;;) {
      const SupervisorEvent event = deps.wait(std::nullopt);
      if (event.kind == Kind::Ended) {
        status = event.status;
        break;
      }
      // A repeated Stop is dropped: the watcher is asked once, and only its end leaves this loop.
      if (event.kind == Kind::Stop && !stopping) {
        stopping = true;
        deps.stopWatcher(pid);
      }
    }
    // Whatever the watcher left in its group (a notify-send that hangs) ends
    // with it.
    deps.endGroup(pid);
    if (stopping) return 0;
    deps.say(describeEnd(status) + "; it starts again in 5 s");
    // Set once a round, so an event that cuts a wait short does not lengthen the pause.
    const auto deadline = deps.now() + kRestartPause;
    for (;;) {
      const SupervisorEvent event = deps.wait(deadline);
      if (event.kind == Kind::Stop) return 0;
      if (event.kind == Kind::Timeout || deps.now() >= deadline) break;
    }
    // Removed while it ran (its package removed): no more starts.
    if (!deps.installed()) {
      deps.say("the watcher " + watcher + " is not installed any more, so it does not start again");
      return 1;
    }
  }
}

}  // namespace battery_watch
