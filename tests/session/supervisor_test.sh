#!/bin/sh
# Usage: supervisor_test.sh SCENARIO AUTOSTART_ENTRY WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed autostart entry's command as a session without a systemd
# user manager would (an X session of a window manager, say): with the real
# notify-send, dunst on a private session bus under Xvfb, and a fake battery at
# 10 % (umockdev). Scenarios:
#   supervises   the notification server not up at start: a panic, a new start
#                5 s later that delivers once dunst is up; a second start does
#                nothing; KILL and PIPE to the watcher are followed by a running
#                watcher; `autostart stop` and the end of the session stop it
#   no-battery   no battery: nothing runs, one line says why
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1 entry=$2 watcher=$3 icon=$4 preload=$5 work=$6
desktop_dir=$(cd "$(dirname "$0")/../desktop" && pwd)
# shellcheck source=tests/desktop/harness.sh
. "$desktop_dir/harness.sh"
here=$desktop_dir

need_tools Xvfb:xvfb dbus-daemon:dbus-daemon dbus-send:dbus-bin dbus-monitor:dbus-bin \
  dunst:dunst notify-send:libnotify-bin flock:util-linux
harness_start
[ -f "$entry" ] || fail "no autostart entry at $entry"
command=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$command" ] || fail "the autostart entry's command $command is not installed"

# No user manager: a runtime folder of our own, and a bus that has none on it.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
# The fake battery, for the autostart command and what it starts.
with_battery() {
  LD_PRELOAD=$preload UMOCKDEV_DIR=$work ASAN_OPTIONS=verify_asan_link_order=0 "$@"
}

# Processes named NAME whose parent is PARENT, by pid.
children() {
  for stat in /proc/[0-9]*/stat; do
    read -r pid name _ parent _ 2>/dev/null <"$stat" || continue
    [ "$parent" != "$1" ] || [ "$name" != "($2)" ] || echo "$pid"
  done
}
alive() {
  kill -0 "$1" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}
# Waits for the supervisor to run exactly one watcher other than OLD.
expect_one_watcher() {
  old=${1:-none}
  wait_for '[ -n "$(children "$supervisor" battery-watch | grep -vx "$old")" ]' ||
    fail "no new watcher under the supervisor: $(cat "$work/supervisor.err")"
  sleep 1
  running=$(children "$supervisor" battery-watch | tr '\n' ' ')
  set -- $running
  [ $# = 1 ] || fail "watchers under the supervisor: ${running:-none}"
  current=$1
}
answered() {
  notify_calls | grep -c '|answered$' || true
}
start_supervisor() {
  LD_PRELOAD=$preload UMOCKDEV_DIR=$work ASAN_OPTIONS=verify_asan_link_order=0 \
    "$command" >"$work/supervisor.out" 2>"$work/supervisor.err" &
  supervisor=$!
  track "$supervisor"
}

start_xvfb 640x200
start_bus
case $scenario in
  no-battery)
    fake_mains_only "$work/sys"
    start_supervisor
    wait_for '! alive "$supervisor"' || fail "the autostart command kept running"
    wait "$supervisor" || fail "the autostart command failed: $(cat "$work/supervisor.err")"
    want="battery-watch: no battery in /sys/class/power_supply, so nothing to watch; a battery added later is watched from the next login"
    [ "$(cat "$work/supervisor.err")" = "$want" ] ||
      fail "it said '$(cat "$work/supervisor.err")', not '$want'"
    [ ! -s "$work/supervisor.out" ] || fail "standard output: $(cat "$work/supervisor.out")"
    ;;
  supervises)
    fake_battery Discharging
    start_supervisor
    wait_for 'grep -q "ended with status 2; it starts again in 5 s" "$work/supervisor.err"' ||
      fail "no panic and restart without a server: $(cat "$work/supervisor.err")"
    head -n 1 "$work/supervisor.err" | grep -qx 'panic: exit status 1' ||
      fail "the panic began '$(head -n 1 "$work/supervisor.err")'"
    start_dunst
    expect_one_watcher
    wait_for '[ "$(answered)" -ge 1 ]' || fail "no alert reached dunst after its start"
    first=$current

    # A second start: the first one's lock, and nothing more.
    with_battery "$command" 2>"$work/second.err" || fail "the second start failed"
    grep -q "already running" "$work/second.err" || fail "the second start said: $(cat "$work/second.err")"
    expect_one_watcher
    [ "$current" = "$first" ] || fail "the second start replaced watcher $first by $current"

    kill -KILL "$first"
    expect_one_watcher "$first"
    echo "after KILL: watcher $first was followed by $current"
    second=$current
    kill -PIPE "$second"
    sleep 7
    expect_one_watcher
    if [ "$current" = "$second" ]; then
      echo "after PIPE: watcher $second kept running"
    else
      echo "after PIPE: watcher $second was followed by $current"
    fi
    alerts=$(answered)
    [ "$alerts" -ge 2 ] || fail "$alerts alerts after a restart, not one for each start"

    # Asked to stop: nothing is left, and nothing starts again.
    "$command" stop 2>"$work/stop.err" || fail "stop failed: $(cat "$work/stop.err")"
    ! alive "$supervisor" || fail "the supervisor kept running after stop"
    ! alive "$current" || fail "the watcher $current kept running after stop"
    wait "$supervisor" || fail "the supervisor ended with status $? on stop"

    # The session's end: SIGTERM to the supervisor.
    start_supervisor
    expect_one_watcher
    kill -TERM "$supervisor"
    wait_for '! alive "$supervisor" && ! alive "$current"' ||
      fail "the supervisor or watcher outlived the session's end"
    sleep 6
    [ -z "$(children "$supervisor" battery-watch)" ] || fail "a watcher started after the session's end"
    ;;
  *) fail "no scenario $scenario" ;;
esac
echo "passed: $scenario"
