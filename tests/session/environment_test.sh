#!/bin/sh
# Usage: environment_test.sh WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# What the installed watcher needs from the session's environment, with the
# real notify-send and a fake battery at 10 % (umockdev), on a private bus
# that listens at $XDG_RUNTIME_DIR/bus as the user bus does:
# - no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus: the panic line,
#   then the hint that notify-send needs the session bus;
# - a bus but neither DISPLAY nor WAYLAND_DISPLAY, and no server: the panic
#   line, then the hint that the desktop session may not be up yet;
# - a bus (by address, or only at $XDG_RUNTIME_DIR/bus) and a display, no
#   server: the panic line alone;
# - only $XDG_RUNTIME_DIR/bus, no display, and dunst on that bus: the alert is
#   delivered, and the watcher keeps running.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$1" "$2" "$3" "$4"

need_tools Xvfb:xvfb dunst:dunst
harness_start
fake_battery Discharging
start_xvfb 640x200
display=$DISPLAY
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The bus's socket path must stay short: the runtime folder is in /tmp.
make_runtime_dir
run=$runtime
empty=$work/empty
mkdir -m 700 "$empty"
address=$(bus_address_of "$run/bus")
start_dbus_daemon session --address="$address"

# Usage: panics NAME WANT_SECOND_LINE VARIABLE=VALUE...
# Runs the watcher in an environment of only the given variables (and PATH),
# and checks that it ends with status 2, the panic line and then the given
# line (none when empty).
panics() {
  name=$1 second=$2
  shift 2
  set +e
  with_fake_sys -i "$work" "$@" "$watcher" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$name: exit status $status, not 2"
  first=$(sed -n 1p "$work/$name.err")
  [ "$first" = "panic: exit status 1" ] || fail "$name: the first line is '$first'"
  got=$(sed -n 2p "$work/$name.err")
  case $got in
    "$second"*) ;;
    *) fail "$name: the second line is '$got', not one that begins '$second'" ;;
  esac
  [ -z "$second" ] || [ -n "$got" ] || fail "$name: no hint"
  [ "$(wc -l <"$work/$name.err")" -le 2 ] || fail "$name: more than two lines: $(cat "$work/$name.err")"
  echo "$name: ${got:-the panic line alone}"
}
panics no-bus "hint: notify-send needs the session bus" XDG_RUNTIME_DIR="$empty"
panics no-bus-no-runtime-dir "hint: notify-send needs the session bus" HOME="$work"
panics no-display "hint: neither DISPLAY nor WAYLAND_DISPLAY is set" \
  DBUS_SESSION_BUS_ADDRESS="$address" XDG_RUNTIME_DIR="$empty"
panics runtime-bus-no-display "hint: neither DISPLAY nor WAYLAND_DISPLAY is set" XDG_RUNTIME_DIR="$run"
panics no-server "" DBUS_SESSION_BUS_ADDRESS="$address" XDG_RUNTIME_DIR="$empty" DISPLAY="$display"
panics wayland-no-server "" XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY=wayland-test

# Delivery needs the bus alone: dunst on it (with its own display), the watcher
# with no address, no display, only $XDG_RUNTIME_DIR/bus.
export DBUS_SESSION_BUS_ADDRESS="$address"
start_witness
DISPLAY=$display start_dunst
with_fake_sys -i "$work" exec XDG_RUNTIME_DIR="$run" "$watcher" >"$work/stdout" 2>"$work/stderr" &
watcher_pid=$!
track "$watcher_pid"
wait_for 'notify_calls | grep -q "|answered$"' ||
  fail "no alert delivered without a display: $(cat "$work/stderr")"
sleep 1
stop_watcher
expect_one_notify
echo "delivered with only \$XDG_RUNTIME_DIR/bus: no address, no display"
echo "passed: environment"
