#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace battery_watch {

// Returns the program that `name` runs when looked up on `searchPath` (a
// colon-separated list; an empty entry is the current folder): the first
// candidate that exists, is not a folder and has an execute bit. An empty
// `searchPath` finds nothing. The failure reads
//   exec: "<name>": executable file not found in $PATH
Result<std::string> findExecutable(std::string_view name, std::string_view searchPath);

// Starts `program` with `arguments` (arguments[0] included), this process's
// environment, the standard streams on /dev/null and no other descriptor, and
// every signal at its default and unblocked; then waits for it to end.
// The failure reads "fork/exec <program>: <why>", "exit status N" or
// "signal: <description>[ (core dumped)]".
Result<void> runAndWait(const std::string& program, const std::vector<std::string>& arguments);

// Turns a waitpid() status into success for exit status 0, else a failure as
// runAndWait() words it.
Result<void> describeWaitStatus(int status);

// Sets the signals this process needs whatever its parent left: SIGCHLD at its
// default, so that children can be waited for, SIGPIPE and SIGTTOU ignored, so
// that neither a reader that goes away nor a terminal's `stty tostop` stops
// it, and SIGTERM, SIGINT and SIGHUP at their defaults and unblocked, so that
// they end it.
void setUpSignals();

// Looks `arguments[0]` up on $PATH and runs it as runAndWait() does.
Result<void> runCommand(const std::vector<std::string>& arguments);

}  // namespace battery_watch
