#!/bin/sh
# Usage: manager_test.sh SCENARIO HOME UMOCKDEV_PRELOAD WORKDIR
#
# Runs the watcher as a desktop would, under a real systemd user manager, from
# a home install (HOME/.local) with its unit in ~/.local/share/systemd/user and
# its autostart entry in ~/.config/autostart, which the manager's own
# systemd-xdg-autostart-generator turns into a unit as GNOME's and KDE's
# sessions do. The manager runs in a mount and cgroup namespace of its own,
# with the user bus of dbus-user-session (a private configuration that
# activates nothing) and a fake battery at 10 % (umockdev) given to the unit
# through a drop-in. Stand-in targets bound to graphical-session.target play
# the session: with and without the autostart entries. Scenarios:
#   delivers     login with the unit enabled: dunst shows one alert, from the unit's watcher
#   start-orders autostart, enable --now, login with the unit enabled, and each
#                pair: exactly one watcher, the unit's, and one alert each time;
#                masked, no watcher from the autostart entry
#   no-server    the notification server not up at start: a panic, restarts, and
#                the alert once dunst is up
#   kill         KILL to the watcher: a watcher runs again within 7 s; PIPE: the
#                same one runs on;
#                `systemctl --user stop` and the session's end stop it for good
#   no-battery   a power-supply class whose one battery is a mouse's: no watcher,
#                one line why
#   removed      the watcher removed while it runs: once it ends, the unit gives
#                up within a minute, with one line that names it
#   with-supervisor  the unit and the autostart script's own supervisor (where
#                systemctl is not found, or XDG_RUNTIME_DIR is unset and the
#                manager's runtime folder is /run/user/UID), in both orders:
#                one watcher at a time, and the unit's once the supervisor stops
# Needs root (for the namespaces and the cgroup); skips without it (exit 77),
# and fails instead when CI=true.
# shellcheck disable=SC2016 # conditions in single quotes are for wait_for to expand
set -eu
scenario=$1 home=$2
session_dir=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$session_dir/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$home/.local/bin/battery-watch" "$home/.local/share/battery-watch/battery-low.png" "$3" "$4"
unit=battery-watch.service
# The README's check, before `systemctl --user enable --now`, for a user manager.
manager_check=$(grep -m 1 '^systemctl --user show-environment' "$session_dir/../../README.md") ||
  fail "the README has no check for a user manager"

# Outside the namespaces: a cgroup of its own on the cgroup2 hierarchy, the
# namespaces, and their cleanup whatever happens inside.
if [ "${MANAGER_TEST_INSIDE:-}" != 1 ]; then
  need_tools Xvfb:xvfb dunst:dunst systemctl:systemd unshare:util-linux \
    /lib/systemd/systemd:systemd /usr/lib/systemd/user-generators/systemd-xdg-autostart-generator:systemd
  [ -e /usr/lib/systemd/user/dbus.socket ] || skip "the user bus is missing" dbus-user-session
  [ "$(id -u)" -eq 0 ] || skip_because "a user manager in namespaces of its own needs root"
  [ -x "$watcher" ] || fail "no home install: $watcher is missing"
  base=
  for dir in /sys/fs/cgroup/unified /sys/fs/cgroup; do
    if [ "$(stat -fc %T "$dir" 2>/dev/null)" = cgroup2fs ]; then
      base=$dir
      break
    fi
  done
  [ -n "$base" ] || fail "no cgroup2 hierarchy under /sys/fs/cgroup"
  work=$(fresh_dir "$work")
  # A name of its own on the machine: in the desktop tests' PID namespace, $$
  # is the same for every test.
  cgroup=$(mktemp -d "$base/battery-watch-test-XXXXXX")
  # Succeeds when the cgroup holds no process; else kills those it holds
  # (processes this test started, by pid).
  # shellcheck disable=SC2317,SC2329 # called by wait_for, from cleanup (SC2317 up to shellcheck 0.10)
  cgroup_emptied() {
    left=$(find "$cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null)
    [ -n "$left" ] || return 0
    # shellcheck disable=SC2086 # one word a pid
    kill -KILL $left 2>/dev/null || true
    return 1
  }
  # Ends what is left in the cgroup, then removes its folders, deepest first.
  # shellcheck disable=SC2317,SC2329 # called by the EXIT trap (SC2317 up to shellcheck 0.10)
  cleanup() {
    [ -d "$cgroup" ] || return 0
    wait_for cgroup_emptied 2 || true
    find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
    [ ! -d "$cgroup" ] || echo "could not remove the cgroup $cgroup" >&2
  }
  trap cleanup EXIT
  trap 'exit 1' HUP INT TERM
  set +e
  MANAGER_TEST_INSIDE=1 sh -c 'echo $$ >"$1/cgroup.procs" && shift &&
    exec unshare --mount --cgroup --propagation private sh "$@"' sh "$cgroup" \
    "$0" "$scenario" "$home" "$preload" "$work"
  status=$?
  set -e
  exit "$status"
fi

# Inside: the manager's world.
mkdir -p /run/systemd # the desktop tests' root has none
mount -t tmpfs tmpfs /run/systemd
mkdir /run/systemd/system # what systemd checks to see that it runs the machine
mount -t cgroup2 cgroup2 /sys/fs/cgroup
HARNESS_UNPRIVILEGED=1 harness_start # keeps $work, which the outer part made
# The manager's socket paths must stay short: its runtime folder is in /tmp,
# removed with the test.
make_runtime_dir
run=$runtime
user_dir=$run/systemd/user
mkdir -p "$user_dir" "$work/xdg"
rm -rf "$home/.config/systemd"

# Nothing but what the test starts: every unit that another package enabled is
# masked, the session bus activates nothing, and the generator sees no system
# autostart entries (XDG_CONFIG_DIRS below).
for wanted in /etc/systemd/user/*.wants/* /usr/lib/systemd/user/*.wants/*; do
  [ -e "$wanted" ] || continue
  name=$(basename "$wanted")
  [ "$name" = dbus.socket ] || ln -sf /dev/null "$user_dir/$name"
done
mkdir -p "$user_dir/dbus.service.d"
cat >"$user_dir/dbus.service.d/test.conf" <<UNIT
[Service]
ExecStart=
ExecStart=/usr/bin/dbus-daemon "--config-file=$lib/session.conf" --address=systemd: --nofork --nopidfile --systemd-activation
UNIT
# The fake battery, and the journal's lines in a file (no journald here).
for service in "$unit" 'app-battery\x2dwatch@autostart.service'; do
  mkdir -p "$user_dir/$service.d"
  cat >"$user_dir/$service.d/test.conf" <<UNIT
[Service]
Environment="LD_PRELOAD=$preload" "UMOCKDEV_DIR=$work"
StandardOutput=append:$work/${service%%@*}.log
StandardError=append:$work/${service%%@*}.log
UNIT
done
cat >"$user_dir/test-session.target" <<'UNIT'
[Unit]
Description=A desktop session that runs no autostart entries
BindsTo=graphical-session.target
UNIT
cat >"$user_dir/test-autostart-session.target" <<'UNIT'
[Unit]
Description=A desktop session that runs the autostart entries
BindsTo=graphical-session.target
Wants=xdg-desktop-autostart.target
UNIT

if [ "$scenario" = no-battery ]; then
  # A desktop whose one battery is a mouse's.
  fake_mains_only "$work/sys"
  fake_mouse "$work/sys"
else
  fake_battery Discharging
fi

env -i HOME="$home" USER=root PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run" \
  XDG_CONFIG_DIRS="$work/xdg" SYSTEMD_LOG_TARGET=console SYSTEMD_LOG_LEVEL=info \
  /lib/systemd/systemd --user >"$work/manager.log" 2>&1 &
manager_pid=$!
track "$manager_pid"
export XDG_RUNTIME_DIR="$run"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
wait_for '[ -S "$run/systemd/private" ] && [ -S "$run/bus" ]' ||
  fail "the user manager did not start: $(tail -n 20 "$work/manager.log")"
DBUS_SESSION_BUS_ADDRESS=$(bus_address_of "$run/bus")
export DBUS_SESSION_BUS_ADDRESS
start_witness

# Says why the test failed, with what the manager and the units wrote.
broken() {
  {
    echo "--- manager"
    tail -n 30 "$work/manager.log"
    for log in "$work"/*.log; do
      case $log in */bus.log | */manager.log) continue ;; esac
      echo "--- $(basename "$log")"
      tail -n 10 "$log"
    done
  } >&2
  fail "$@"
}
uctl() {
  systemctl --user --quiet "$@"
}
# The watchers in this namespace's cgroups, by pid.
watchers() {
  find /sys/fs/cgroup -name cgroup.procs -exec cat {} + 2>/dev/null | while read -r pid; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != battery-watch ] || echo "$pid"
  done
}
main_pid() {
  systemctl --user show --property=MainPID --value "$unit"
}
# Waits for a watcher to run (other than an old one), gives a second copy time
# to appear, then checks that there is exactly one, and sets $current to it.
expect_one() {
  old=${1:-}
  wait_for '[ -n "$(watchers | grep -vx "${old:-none}")" ]' ||
    broken "no watcher started${old:+ after $old}"
  sleep 2
  running=$(watchers | tr '\n' ' ')
  # shellcheck disable=SC2086 # one word a pid
  set -- $running
  [ $# = 1 ] || broken "watchers running: ${running:-none}"
  current=$1
}
# The same, and checks that the unit runs it.
expect_one_watcher() {
  expect_one "$@"
  [ "$current" = "$(main_pid)" ] || broken "watchers running: $current; the unit's: $(main_pid)"
}
# Waits long enough for a restart, then checks that no watcher runs.
expect_no_watcher() {
  sleep 7
  running=$(watchers | tr '\n' ' ')
  [ -z "$running" ] || broken "watchers still running: $running ($1)"
  state=$(systemctl --user show --property=ActiveState --value "$unit")
  [ "$state" = inactive ] || broken "the unit is $state, not inactive ($1)"
}
# Waits for the count of answered alerts to reach N, then gives one more
# alert time to arrive.
expect_alerts() {
  want_alerts=$1
  wait_for '[ "$(answered)" -ge "$want_alerts" ]' ||
    broken "$(answered) alerts reached the server, not $want_alerts"
  sleep 1
  [ "$(answered)" = "$want_alerts" ] || broken "$(answered) alerts reached the server, not $want_alerts"
}
# Ends the session and disables the unit: no watcher, a clean slate.
reset_session() {
  uctl stop test-session.target test-autostart-session.target "$unit" || true
  uctl disable "$unit"
  uctl reset-failed || true
  wait_for '[ -z "$(watchers)" ]' || broken "a watcher outlived the session: $(watchers)"
}
# A session with the unit enabled and a notification server: one watcher runs.
start_session() {
  uctl enable "$unit"
  uctl start test-session.target
  expect_one_watcher
}

case $scenario in
  delivers)
    start_xvfb 640x200
    start_dunst
    start_session
    expect_alerts 1
    expect_one_notify
    ;;
  start-orders)
    start_xvfb 640x200
    start_dunst
    alerts=0
    for order in autostart enable-now login-enabled login-enabled+autostart \
        autostart+enable-now enable-now+autostart; do
      echo "order: $order"
      case $order in
        autostart) uctl start test-autostart-session.target ;;
        enable-now)
          uctl start test-session.target
          got=$(sh -c "$manager_check")
          [ "$got" = "a user manager runs" ] || fail "with a user manager, the README's check said: $got"
          uctl enable --now "$unit"
          ;;
        login-enabled)
          uctl enable "$unit"
          uctl start test-session.target
          ;;
        login-enabled+autostart)
          uctl enable "$unit"
          uctl start test-autostart-session.target
          ;;
        autostart+enable-now)
          uctl start test-autostart-session.target
          expect_one_watcher
          uctl enable --now "$unit"
          ;;
        enable-now+autostart)
          uctl start test-session.target
          uctl enable --now "$unit"
          expect_one_watcher
          uctl start test-autostart-session.target
          ;;
      esac
      expect_one_watcher
      alerts=$((alerts + 1))
      expect_alerts "$alerts"
      reset_session
    done
    # Masked, the unit starts from neither the session nor the autostart entry.
    echo "order: masked+autostart"
    uctl mask "$unit"
    uctl start test-autostart-session.target
    expect_no_watcher "while masked"
    grep -q "masked" "$work/app-battery\\x2dwatch.log" ||
      broken "the autostart entry did not say that the unit is masked"
    uctl stop test-autostart-session.target
    uctl unmask "$unit"
    ;;
  no-server)
    start_xvfb 640x200
    uctl enable "$unit"
    uctl start test-session.target
    wait_for 'grep -q "^panic: exit status 1$" "$work/battery-watch.service.log"' ||
      broken "no panic without a notification server"
    wait_for '[ "$(systemctl --user show --property=NRestarts --value "$unit")" -ge 1 ]' ||
      broken "the unit did not start the watcher again after its panic"
    start_dunst
    expect_alerts 1
    expect_one_watcher
    ;;
  kill)
    start_xvfb 640x200
    start_dunst
    start_session
    first=$(main_pid)
    kill -KILL "$first"
    expect_one_watcher "$first"
    echo "after KILL: watcher $first was followed by $(main_pid)"
    second=$(main_pid)
    # The watcher ignores SIGPIPE: the same one must still run.
    kill -PIPE "$second"
    sleep 7
    expect_one_watcher
    [ "$(main_pid)" = "$second" ] || broken "after PIPE: watcher $second was followed by $(main_pid)"
    echo "after PIPE: watcher $second kept running"
    uctl stop "$unit"
    expect_no_watcher "after systemctl --user stop"
    uctl start "$unit"
    expect_one_watcher
    uctl stop test-session.target
    expect_no_watcher "after the session's end"
    ;;
  removed)
    start_xvfb 640x200
    start_dunst
    start_session
    # Removed as a package removal does, under the running watcher; put back
    # at the end, for the other scenarios.
    mv "$watcher" "$work/battery-watch.removed"
    trap 'mv "$work/battery-watch.removed" "$watcher"; stop_all' EXIT
    kill -KILL "$(main_pid)"
    wait_for '[ "$(systemctl --user show --property=ActiveState --value "$unit")" = failed ]' 60 ||
      broken "the unit is $(systemctl --user show --property=ActiveState --value "$unit") a minute after the watcher's removal"
    restarts=$(systemctl --user show --property=NRestarts --value "$unit")
    sleep 7
    [ "$(systemctl --user show --property=NRestarts --value "$unit")" = "$restarts" ] ||
      broken "the unit started again after it gave up"
    [ -z "$(watchers)" ] || broken "watchers running: $(watchers)"
    want="battery-watch: the watcher $watcher is not installed, so it does not start"
    [ "$(grep -cxF "$want" "$work/battery-watch.service.log")" = 1 ] ||
      broken "the unit's log has not one line '$want'"
    mv "$work/battery-watch.removed" "$watcher"
    trap stop_all EXIT
    ;;
  with-supervisor)
    start_xvfb 640x200
    start_dunst
    script=$home/.local/libexec/battery-watch/autostart
    # The script's tools and notify-send, without systemctl: it finds no user
    # manager and runs its own supervisor.
    mkdir "$work/no-systemctl"
    for tool in $(sed -n 's/^tools="\(.*\)"$/\1/p' "$script") notify-send; do
      ln -s "$(command -v "$tool")" "$work/no-systemctl/$tool"
    done
    # The manager's runtime folder as /run/user/UID, where the script looks
    # without XDG_RUNTIME_DIR.
    if [ ! -d /run/user ]; then
      mount -t tmpfs -o mode=755 tmpfs /run
      mkdir -p /run/user /run/systemd/system
    else
      mount -t tmpfs -o mode=755 tmpfs /run/user
    fi
    mkdir -m 700 "/run/user/$(id -u)"
    mount --bind "$run" "/run/user/$(id -u)"
    # Runs the script as HOW says, with the fake battery, in this process.
    autostart() {
      how=$1
      shift
      case $how in
        no-systemctl) set -- env PATH="$work/no-systemctl" "$script" "$@" ;;
        no-runtime-dir) set -- env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS "$script" "$@" ;;
      esac
      with_fake_sys "$work" exec "$@"
    }
    # what runs first | what starts second
    while read -r first second; do
      echo "order: $first, then $second"
      for how in "$first" "$second"; do
        case $how in
          unit)
            uctl start "$unit"
            ;;
          *)
            autostart "$how" >"$work/$how.out" 2>"$work/$how.err" &
            last_start=$!
            track "$last_start"
            ;;
        esac
        [ "$how" != "$first" ] || expect_one
      done
      sleep 2
      expect_one
      case $first in
        unit)
          [ "$current" = "$(main_pid)" ] || broken "the watcher $current is not the unit's"
          wait_for '! alive "$last_start"' 10 || broken "the second start ($second) kept running"
          [ "$second" != no-systemctl ] || grep -q "already running ($unit, watcher $current)" \
            "$work/$second.err" || broken "the second start said: $(cat "$work/$second.err")"
          ;;
        *)
          [ "$current" != "$(main_pid)" ] || broken "the unit's watcher started beside the supervisor"
          grep -q "another watcher runs" "$work/battery-watch.service.log" ||
            broken "the unit did not say that it waits"
          (autostart "$first" stop) 2>"$work/stop.err" || broken "stop failed: $(cat "$work/stop.err")"
          expect_one "$current"
          [ "$current" = "$(main_pid)" ] || broken "after stop, the watcher $current is not the unit's"
          ;;
      esac
      reset_session
      echo "passed: $first, then $second"
    done <<EOF
unit no-systemctl
no-systemctl unit
unit no-runtime-dir
EOF
    ;;
  no-battery)
    uctl enable "$unit"
    uctl start test-session.target
    expect_no_watcher "without a battery"
    result=$(systemctl --user show --property=Result --value "$unit")
    [ "$result" = exec-condition ] || broken "the unit's result is $result, not exec-condition"
    want="No battery in /sys/class/power_supply: battery-watch does not start"
    said=$(cat "$work/battery-watch.service.log")
    [ "$said" = "$want" ] || broken "the unit said '$said', not '$want'"
    ;;
  *) fail "no scenario $scenario" ;;
esac
reset_session
echo "passed: $scenario"
