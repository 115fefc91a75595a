#!/bin/sh
# Builds battery-watch, installs it under build/local/root and runs it in the
# foreground until you stop it (Ctrl-C).
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

require_packages cmake g++ ninja-build libnotify-bin
cmake --preset local >/dev/null
cmake --build --preset local
cmake --install build/local >/dev/null
echo "battery-watch is watching; Ctrl-C stops it" >&2
exec build/local/root/bin/battery-watch
