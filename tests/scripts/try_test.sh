#!/bin/sh
# Usage: try_test.sh SOURCE_DIR WATCHER UMOCKDEV_PRELOAD WORKDIR
#
# Runs scripts/try.sh from a copy of its scripts in WORKDIR, with the installed
# watcher in place of its build (a cmake that only notes its arguments), a
# session of variables alone and a notify-send that answers, fails or hangs.
# As root it runs as nobody in a user namespace of its own, since try.sh
# refuses root. Cases:
#   root, no session bus, no display   one line says why, and nothing is built
#   notify-send hangs                   not delivered; nothing is left running
#   notify-send fails                   the watcher's panic, said once it ends
#   notify-send answers                 delivered
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
source=$1 watcher=$2 preload=$3 work=$4
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
# shellcheck source=setup/packages.sh
. "$source/setup/packages.sh"

need_commands setsid:util-linux unshare:util-linux
[ -n "$preload" ] || skip "umockdev is missing" umockdev
missing=$(missing_packages cmake g++ ninja-build libnotify-bin umockdev | tr '\n' ' ')
[ -z "$missing" ] || skip "try.sh needs ${missing% }" "$missing"

work=$(fresh_dir "$work")
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/setup" "$tree/tests/lib" "$tree/build/local/root/bin" "$work/bin" "$work/tmp"
cp "$source/scripts/try.sh" "$tree/scripts/"
cp "$source/setup/packages.sh" "$tree/setup/"
cp "$source/tests/lib/fake_power_supply.sh" "$tree/tests/lib/"
ln -s "$watcher" "$tree/build/local/root/bin/battery-watch"
# shellcheck disable=SC2016 # written for the stubs to expand
printf '#!/bin/sh\necho "$*" >>"${0%%/*}/cmake.log"\n' >"$work/bin/cmake"
# Each notify-send notes its own pid and its parent's, the watcher's.
for notify in answers:'exit 0' fails:'exit 1' hangs:'exec sleep 600'; do
  mkdir "$work/${notify%%:*}"
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho "$$ $PPID" >"${0%%/*}/pids"\n%s\n' "${notify#*:}" \
    >"$work/${notify%%:*}/notify-send"
done
chmod +x "$work/bin/cmake" "$work"/*/notify-send

as_nobody=
[ "$(id -u)" != 0 ] ||
  as_nobody="unshare --user --map-user=$(id -u nobody) --map-group=$(id -g nobody)"
# name | who runs it | a change to the session | notify-send | seconds | status | last line
while IFS='|' read -r name who change notify seconds want_status want; do
  if [ "$who" = root ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: the $name row, which needs root"; continue; }
    runner=
  else
    runner=$as_nobody
  fi
  if [ "$change" = - ]; then set --; else set -- "$change"; fi
  rm -f "$work/bin/cmake.log" "$work/$notify/pids"
  # A session of its own, in a process group of its own that a failure ends.
  # shellcheck disable=SC2086 # one word a part of the command
  setsid $runner env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR PATH="$work/bin:$work/$notify:$PATH" \
    TMPDIR="$work/tmp" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DISPLAY=:99 \
    env "$@" "$tree/scripts/try.sh" "$seconds" >"$work/$name.out" 2>"$work/$name.err" &
  try=$!
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  if ! wait_for '! alive "$try"' 30; then
    kill -KILL "-$try" 2>/dev/null || true
    fail "$name: still running after 30 s of $seconds s ($(tail -n 1 "$work/$name.err"))"
  fi
  set +e
  wait "$try"
  status=$?
  set -e
  case $name in
    root | no-*)
      [ "$(wc -l <"$work/$name.err")" = 1 ] || fail "$name: more than one line: $(cat "$work/$name.err")"
      [ ! -f "$work/bin/cmake.log" ] || fail "$name: it built before it checked the session"
      ;;
    *)
      [ -s "$work/$notify/pids" ] || fail "$name: the watcher ran no notify-send"
      read -r stub parent <"$work/$notify/pids"
      left=
      for pid in "$stub" "$parent"; do
        ! alive "$pid" || left="$left $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
      done
      if [ -n "$left" ]; then
        kill -KILL "$stub" "$parent" 2>/dev/null || true
        fail "$name: it left running$left"
      fi
      ;;
  esac
  last=$(tail -n 1 "$work/$name.err")
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, not $want_status ($last)"
  [ "$last" = "$want" ] || fail "$name: it said '$last', not '$want'"
  echo "passed: $name"
done <<'EOF'
root|root|-|answers|1|1|Run it as yourself from a terminal of your graphical session, not as root: root has no session bus of yours.
no-bus|user|--unset=DBUS_SESSION_BUS_ADDRESS|answers|1|1|No session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus): run it from a terminal of your graphical session.
no-display|user|--unset=DISPLAY|answers|1|1|Neither DISPLAY nor WAYLAND_DISPLAY is set: run it from a terminal of your graphical session.
hangs|user|-|hangs|3|1|notify-send was still waiting for your notification server after 3 s, so the alert was not delivered: see Troubleshooting in README.md.
fails|user|-|fails|600|1|The notification could not be shown (exit status 2): see Troubleshooting in README.md.
answers|user|-|answers|2|0|Your notification server took the alert: delivery works on this desktop.
EOF
echo "passed: try.sh"
