#!/bin/sh
# Builds battery-watch, installs it under build/local/root and runs it in the
# foreground until you stop it (Ctrl-C).
set -eu
cd "$(dirname "$0")/.."
. setup/packages.sh

require_packages cmake g++ ninja-build libnotify-bin
cmake --preset local >/dev/null
cmake --build --preset local
cmake --install build/local >/dev/null
# The installed check that the unit and the autostart script ask too: the
# watcher's own code.
if build/local/root/libexec/battery-watch/has-battery; then
  echo "battery-watch is watching; Ctrl-C stops it" >&2
else
  echo "No battery in /sys/class/power_supply, so there is nothing to watch here (it prints so each second; Ctrl-C stops it): scripts/try.sh shows the notification with a fake battery" >&2
fi
exec build/local/root/bin/battery-watch
