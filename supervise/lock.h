#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/unique_fd.h"

namespace battery_watch {

// What a lock file's record locks say about who runs. Byte 0 is held by
// whoever runs the watcher: a supervisor, or the unit's watcher, which holds
// byte 1 too. The kernel keeps each lock with its process and drops it when the
// process ends, so nothing is written into the file, and a holder that was
// killed holds nothing.
struct LockHolder {
  pid_t pid = 0;
  bool unitWatcher = false;  // the unit's watcher, not a supervisor
};

// The folder for the lock, from the environment as a session sets it:
// $XDG_RUNTIME_DIR where it is an absolute path, else /run/user/UID where that
// is a folder of the user's own, else $XDG_CACHE_HOME where absolute, else
// $HOME/.cache. The failure reads "neither XDG_RUNTIME_DIR, /run/user/UID nor
// HOME is there, so there is no private folder for the supervisor's lock".
Result<std::string> lockFolder();

// Opens <folder>/battery-watch.pid for its record locks, close-on-exec. With
// `make`, makes the folder (for the user alone) and the file where they are
// missing; without, makes nothing, and an empty result means there is no lock
// file, so nothing holds it. Refuses a folder that is another user's or that
// others can write to, and a lock that is not a plain file (a link planted by
// another user), with the line that says so; `whose` ("supervisor's",
// "watcher's") names the lock where it cannot be opened.
Result<std::optional<UniqueFd>> openLock(const std::string& folder, bool make,
                                         const std::string& whose);

// Takes the lock as a supervisor (byte 0) or as the unit's watcher (bytes 0
// and 1), without waiting; false where another process holds it.
bool tryLock(int fd, bool unitWatcher);

// Takes the unit's watcher's lock, waiting for as long as another holds it.
bool waitForLock(int fd);

// Who holds the lock, as the kernel reports it; nobody where it is free.
std::optional<LockHolder> lockHolder(int fd);

}  // namespace battery_watch
