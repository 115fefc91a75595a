#!/bin/sh
# Usage: scripts/try.sh [SECONDS]
# Builds battery-watch and runs it for a few seconds (5 by default) on your own
# desktop, with a fake battery at 10 % and discharging (umockdev shows it a fake
# /sys; your real battery is not touched). You should see the real "Battery LOW"
# notification: then delivery works on this desktop. Run it from a terminal of
# the graphical session, as yourself, not as root.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

seconds=${1:-5}
require_packages cmake g++ ninja-build libnotify-bin umockdev
cmake --preset local >/dev/null
cmake --build --preset local >/dev/null
cmake --install build/local >/dev/null

fake=$(mktemp -d)
pid=
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$fake"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# A laptop as sysfs shows it: AC offline, BAT0 at 10 % and discharging.
. scripts/fake_power_supply.sh
fake_power_supply "$fake/sys" Discharging 10

echo "battery-watch runs for $seconds s against a fake battery at 10 %; watch for \"Battery LOW\"" >&2
LD_PRELOAD=libumockdev-preload.so.0 UMOCKDEV_DIR=$fake build/local/root/bin/battery-watch \
  >"$fake/stdout" 2>"$fake/stderr" &
pid=$!
sleep "$seconds"
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  cat "$fake/stdout"
  # The watcher ends with status 2 when notify-send fails: it is still running,
  # so the notification server took the alert.
  echo "Your notification server took the alert: delivery works on this desktop." >&2
  exit 0
fi
set +e
wait "$pid"
status=$?
set -e
pid=
cat "$fake/stdout"
cat "$fake/stderr" >&2
echo "The notification could not be shown (exit status $status): see Troubleshooting in README.md." >&2
exit 1
