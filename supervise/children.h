#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace battery_watch {

// How long the watcher's group has to end after SIGTERM, before SIGKILL.
inline constexpr std::chrono::seconds kGroupPatience{1};

// Starts `program` as a child that the kernel kills with this process (so a
// supervisor killed with SIGKILL leaves no watcher behind), in a session and
// process group of its own, with every signal at its default and none
// blocked. Returns its pid, or -1 where fork() failed; a program that cannot
// be run ends with status 127.
pid_t startChild(const std::string& program);

// Reaps every child that has ended; returns the wait status of `pid` where it
// was among them.
std::optional<int> reapChildren(pid_t pid);

// SIGTERM to the process group `group`, then SIGKILL to what is left of it
// after kGroupPatience; reaps the children of this process that end.
void endGroup(pid_t group);

}  // namespace battery_watch
