#!/bin/sh
# Usage: scripts/try.sh [SECONDS]
# Builds battery-watch and runs it for a few seconds (5 by default) on your own
# desktop, with a fake battery at 10 % and discharging (umockdev shows it a fake
# /sys; your real battery is not touched). You should see the real "Battery LOW"
# notification: then delivery works on this desktop. Run it from a terminal of
# the graphical session, as yourself, not as root: it checks that first.
# Besides the packages it requires below, it runs cat, dirname, id, mktemp, rm
# and sleep (coreutils).
set -eu
cd "$(dirname "$0")/.."
. setup/packages.sh

seconds=${1:-5}
case $seconds in
  '' | 0* | *[!0-9]*)
    echo "usage: scripts/try.sh [SECONDS], a whole number of seconds" >&2
    exit 64
    ;;
esac

# The session that notify-send and the notification server need.
if [ "$(id -u)" = 0 ]; then
  echo "Run it as yourself from a terminal of your graphical session, not as root: root has no session bus of yours." >&2
  exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
  { [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -S "$XDG_RUNTIME_DIR/bus" ]; }; then
  echo "No session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no \$XDG_RUNTIME_DIR/bus): run it from a terminal of your graphical session." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Neither DISPLAY nor WAYLAND_DISPLAY is set: run it from a terminal of your graphical session." >&2
  exit 1
fi

require_packages cmake g++ ninja-build libnotify-bin umockdev
cmake --preset local >/dev/null
cmake --build --preset local >/dev/null
cmake --install build/local >/dev/null

# Succeeds while process PID runs (a process that has ended but was not yet
# waited for reads Z in /proc).
running() {
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  state=${stat##*) }
  [ "${state%% *}" != Z ]
}

# Prints the pids of PID's children: the notify-send that the watcher waits for.
children() {
  parent=$1
  for file in /proc/[0-9]*/stat; do
    { read -r stat <"$file"; } 2>/dev/null || continue
    # shellcheck disable=SC2086 # the fields after the name, one word each
    set -- ${stat##*) }
    [ "$2" != "$parent" ] || printf '%s\n' "${stat%% *}"
  done
}

fake=$(mktemp -d)
pid=
waiting=
# Ends the watcher and the notify-send that it waits for, if any, whose pids
# it leaves in $waiting.
end_watcher() {
  [ -n "$pid" ] || return 0
  waiting=$(children "$pid")
  kill "$pid" 2>/dev/null || true
  for child in $waiting; do
    kill "$child" 2>/dev/null || true
  done
  wait "$pid" 2>/dev/null || true
  pid=
}
# shellcheck disable=SC2317,SC2329 # run by the traps (SC2317 up to shellcheck 0.10)
cleanup() {
  end_watcher
  rm -rf "$fake"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# A laptop as sysfs shows it: AC offline, BAT0 at 10 % and discharging.
. tests/lib/fake_power_supply.sh
fake_power_supply "$fake/sys" Discharging 10

echo "battery-watch runs for $seconds s against a fake battery at 10 %; watch for \"Battery LOW\"" >&2
LD_PRELOAD=libumockdev-preload.so.0 UMOCKDEV_DIR=$fake build/local/root/bin/battery-watch \
  >"$fake/stdout" 2>"$fake/stderr" &
pid=$!
# The watcher ends at once when notify-send fails: no need to wait longer.
ticks=$((seconds * 10))
while [ "$ticks" -gt 0 ] && running "$pid"; do
  sleep 0.1
  ticks=$((ticks - 1))
done
if running "$pid"; then
  end_watcher
  cat "$fake/stdout"
  if [ -n "$waiting" ]; then
    echo "notify-send was still waiting for your notification server after $seconds s, so the alert was not delivered: see Troubleshooting in README.md." >&2
    exit 1
  fi
  # The watcher ends with status 2 when notify-send fails: it is still running,
  # and notify-send has returned, so the notification server took the alert.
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
