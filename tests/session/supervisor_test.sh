#!/bin/sh
# Usage: supervisor_test.sh SCENARIO AUTOSTART_ENTRY WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed autostart entry's command as a session without a systemd
# user manager would (an X session of a window manager, say): with the real
# notify-send, dunst on a private session bus under Xvfb, and a fake battery at
# 10 % (umockdev). Scenarios:
#   supervises   the notification server not up at start: a panic, a new start
#                5 s later that delivers once dunst is up; a second start does
#                nothing; KILL to the watcher is followed by a running watcher,
#                and after PIPE the same one runs on; `autostart stop` and the
#                end of the session stop it
#   no-battery   no battery but a mouse's: nothing runs, one line says why
#   signals      started as a background job of a non-interactive shell (SIGINT
#                ignored) or by a parent that ignores SIGTERM, SIGHUP and
#                SIGINT, or the supervisor alone from a parent that ignores
#                SIGCHLD, then stopped by a signal or `autostart stop`, with
#                the real notify-send or one that hangs: nothing is left
#   refuses      no private folder for the lock (no XDG_RUNTIME_DIR nor HOME,
#                a folder others can write to, a link planted at the lock, a
#                HOME it cannot write), a tool missing from PATH: one line says
#                why, it exits 1, and nothing is left
#   orphans      with a notify-send that hangs: the supervisor killed with
#                SIGKILL takes its watcher with it, then `autostart stop` finds
#                nothing to stop, or a new start runs one watcher; the watcher
#                killed with SIGKILL: one watcher at most, its notify-send ends
#                with it, and stop leaves no process
#   removed      the watcher removed while it runs: once it ends, the
#                supervisor gives up with one line that names it
#   runtime-folder  (root) starts with XDG_RUNTIME_DIR, without it and with a
#                relative one, side by side, with /run/user/UID the user's: the
#                second finds the first, and either's stop ends it
#   no-path      started with no PATH: the login's default path, said in one
#                line, and the watcher's alert reaches dunst
#   tostop       the autostart command, and the supervisor alone, started as a
#                background job of a terminal with `stty tostop`, every alert
#                failing: its own line does not stop it, and the watcher starts
#                again
#   stalled-log  its standard error a full pipe that nobody reads, every alert
#                failing: the watcher starts again all the same
#   restart      `autostart stop` and at once `autostart`, five times, with a
#                notify-send that hangs and takes a moment to end: each time
#                one new watcher runs
#   stop-races   `autostart stop` a moment after a start, at ten moments: stop
#                either stops it or finds nothing yet, never fails, and never
#                reports a stop while anything runs on
#   full-home    (root) no runtime folder, and the home's filesystem full: a
#                second start names the first, and stop stops it
#   nul-attribute  a scope or a type with a NUL byte: the autostart command and
#                the watcher agree on whether there is a battery
#   stop-makes-nothing  `autostart stop` without XDG_RUNTIME_DIR, where nothing
#                runs: it says so and makes no folder in the home
# Exits 77 (skipped) when a tool is missing, unless CI=true.
# shellcheck disable=SC2016 # conditions in single quotes are for wait_for to expand
set -eu
scenario=$1 entry=$2
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$3" "$4" "$5" "$6"

need_tools Xvfb:xvfb dunst:dunst flock:util-linux unshare:util-linux
# /run/user/UID, a folder the script looks at, is a tmpfs of the test's own in
# a mount namespace of its own, which needs root.
if { [ "$scenario" = runtime-folder ] || [ "$scenario" = full-home ]; } &&
  [ -z "${SUPERVISOR_TEST_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || skip_because "a /run/user of the test's own needs root"
  SUPERVISOR_TEST_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
harness_start
[ -f "$entry" ] || fail "no autostart entry at $entry"
command=$(entry_exec "$entry")
[ -x "$command" ] || fail "the autostart entry's command $command is not installed"

# Every process that the test started with the fake battery (supervisors,
# watchers, notify-sends and pauses, also those whose parent died), by pid.
ours() {
  for environ in /proc/[0-9]*/environ; do
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "UMOCKDEV_DIR=$work" || continue
    pid=${environ#/proc/}
    echo "${pid%/environ}"
  done
}
# The same, for those whose name is NAME.
ours_named() {
  for pid in $(ours); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$1" ] || echo "$pid"
  done
}
end_ours() {
  # shellcheck disable=SC2046 # one word a pid
  kill -KILL $(ours) 2>/dev/null || true
  stop_all
}
trap end_ours EXIT

# No user manager: a runtime folder of our own, and a bus that has none on it.
export XDG_RUNTIME_DIR="$work/run time [1]"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
# Waits for the supervisor to run exactly one watcher other than OLD.
expect_one_watcher() {
  # shellcheck disable=SC2034 # the condition that wait_for expands reads it
  old=${1:-none}
  wait_for '[ -n "$(children "$supervisor" battery-watch | grep -vx "$old")" ]' ||
    fail "no new watcher under the supervisor: $(cat "$work/supervisor.err")"
  sleep 1
  running=$(children "$supervisor" battery-watch | tr '\n' ' ')
  # shellcheck disable=SC2086 # one word a PID
  set -- $running
  [ $# = 1 ] || fail "watchers under the supervisor: ${running:-none}"
  current=$1
}
start_supervisor() {
  with_fake_sys "$work" exec "$command" >"$work/supervisor.out" 2>"$work/supervisor.err" &
  supervisor=$!
  track "$supervisor"
}

# Stands in for a notify-send that never hears back: notes its pid, and waits.
# With "slow", it takes a moment to end on SIGTERM, as a program that cleans up
# does.
make_hanging_notify_send() {
  mkdir "$work/hangs"
  if [ "${1:-}" = slow ]; then
    printf '#!/bin/sh\necho "$$" >"$0.pid"\ntrap "sleep 0.5; exit 143" TERM\nsleep 600 &\nwait\n' \
      >"$work/hangs/notify-send"
  else
    printf '#!/bin/sh\necho "$$" >"$0.pid"\nexec sleep 600\n' >"$work/hangs/notify-send"
  fi
  chmod +x "$work/hangs/notify-send"
}
# Waits for the notify-send that hangs to start, other than OLD, and sets $hung.
expect_hung() {
  # shellcheck disable=SC2034 # the condition that wait_for expands reads it
  old_hung=${1:-none}
  wait_for '[ -s "$work/hangs/notify-send.pid" ] && [ "$(cat "$work/hangs/notify-send.pid")" != "$old_hung" ]' ||
    fail "the watcher ran no notify-send: $(cat "$work/supervisor.err")"
  read -r hung <"$work/hangs/notify-send.pid"
}
# Stands in for a notify-send that fails at once, as without a notification
# server: counts its starts, one a line, in $work/fails/notify-send.count.
make_failing_notify_send() {
  mkdir "$work/fails"
  printf '#!/bin/sh\necho "$$" >>"$0.count"\nexit 1\n' >"$work/fails/notify-send"
  chmod +x "$work/fails/notify-send"
}
# The starts of the failing notify-send, each one watcher's.
failed_alerts() {
  if [ -f "$work/fails/notify-send.count" ]; then wc -l <"$work/fails/notify-send.count"; else echo 0; fi
}
# Mounts a tmpfs of the test's own on /run/user (root, in the test's mount
# namespace), without the user's folder in it.
private_run_user() {
  if [ -d /run/user ]; then
    mount -t tmpfs -o mode=755 tmpfs /run/user
  else
    mount -t tmpfs -o mode=755 tmpfs /run
    mkdir /run/user
  fi
}
# Fails unless the test's processes end within 12 s; says which are left.
expect_none_left() {
  wait_for '[ -z "$(ours)" ]' 12 || fail "$1: still running: $(for pid in $(ours); do
    printf ' %s (%s)' "$pid" "$(cat "/proc/$pid/comm" 2>/dev/null)"; done)"
}

start_xvfb 640x200
start_bus
case $scenario in
  no-battery)
    # A desktop whose one battery is a mouse's.
    fake_mains_only "$work/sys"
    fake_mouse "$work/sys"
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
    with_fake_sys "$work" "$command" 2>"$work/second.err" || fail "the second start failed"
    grep -q "already running" "$work/second.err" || fail "the second start said: $(cat "$work/second.err")"
    expect_one_watcher
    [ "$current" = "$first" ] || fail "the second start replaced watcher $first by $current"

    kill -KILL "$first"
    expect_one_watcher "$first"
    echo "after KILL: watcher $first was followed by $current"
    second=$current
    # The watcher ignores SIGPIPE: the same one must still run.
    kill -PIPE "$second"
    sleep 7
    expect_one_watcher
    [ "$current" = "$second" ] || fail "after PIPE: watcher $second was followed by $current"
    echo "after PIPE: watcher $second kept running"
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
  signals)
    fake_battery Discharging
    start_dunst
    make_hanging_notify_send
    # how it starts | how it stops | which notify-send
    while read -r start how notify; do
      row="$start, $how, $notify notify-send"
      rm -f "$work/hangs/notify-send.pid" "$work/stop.err"
      stopped=0
      search=$PATH
      [ "$notify" = real ] || search=$work/hangs:$PATH
      case $start in
        background)
          with_fake_sys "$work" env PATH="$search" \
            sh -c '"$0" & echo "$!"' "$command" >"$work/supervisor.pid" 2>"$work/supervisor.err"
          read -r supervisor <"$work/supervisor.pid"
          ;;
        ignoring)
          with_fake_sys "$work" exec env PATH="$search" \
            sh -c 'trap "" TERM HUP INT; exec "$0"' "$command" 2>"$work/supervisor.err" &
          supervisor=$!
          ;;
        ignoring-children)
          # The supervisor alone, from a parent that ignores SIGCHLD (which a
          # shell in between would set back).
          program=$(sed -n "s/^supervisor='\\(.*\\)'$/\\1/p" "$command")
          with_fake_sys "$work" exec env --ignore-signal=CHLD PATH="$search" "$program" start \
            2>"$work/supervisor.err" &
          supervisor=$!
          ;;
      esac
      track "$supervisor"
      expect_one_watcher
      # SIGHUP, SIGINT and SIGTERM (bits 0, 1 and 14) at their defaults in the watcher.
      ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$current/status")
      [ $((0x${ignored#"${ignored%????}"} & 0x4003)) = 0 ] ||
        fail "$row: the watcher starts with the signals $ignored ignored"
      hung=
      if [ "$notify" = hangs ]; then
        wait_for '[ -s "$work/hangs/notify-send.pid" ]' || fail "$row: the watcher ran no notify-send"
        read -r hung <"$work/hangs/notify-send.pid"
      fi
      case $how in
        stop) "$command" stop 2>"$work/stop.err" || stopped=$? ;;
        *) kill "-$how" "$supervisor" ;;
      esac
      if ! wait_for '! alive "$supervisor" && ! alive "$current" && { [ -z "$hung" ] || ! alive "$hung"; }' 12; then
        left=
        for pid in "$supervisor" "$current" ${hung:+"$hung"}; do
          ! alive "$pid" || left="$left $pid"
        done
        kill -KILL "$supervisor" "$current" ${hung:+"$hung"} 2>/dev/null || true
        fail "$row: still running:$left ($(cat "$work/supervisor.err"))"
      fi
      if [ "$stopped" != 0 ] || [ -s "$work/stop.err" ]; then
        fail "$row: stop ended with status $stopped: $(cat "$work/stop.err")"
      fi
      if [ "$start" != background ]; then
        wait "$supervisor" || fail "$row: the supervisor ended with status $?"
      fi
      echo "passed: $row"
    done <<EOF
background INT real
background stop hangs
ignoring TERM real
ignoring HUP hangs
ignoring stop real
ignoring INT hangs
ignoring-children stop hangs
ignoring-children TERM real
EOF
    ;;
  orphans)
    fake_battery Discharging
    start_dunst
    make_hanging_notify_send
    # what is killed | what follows
    while read -r killed after; do
      row="$killed killed, then $after"
      rm -f "$work/hangs/notify-send.pid"
      PATH=$work/hangs:$PATH start_supervisor
      expect_one_watcher
      expect_hung
      case $killed in
        supervisor)
          kill -KILL "$supervisor"
          wait "$supervisor" || true
          wait_for '! alive "$current"' 4 || fail "$row: the watcher $current outlived its supervisor"
          # What the killed watcher had started is nobody's now: the stand-in
          # never returns (a real notify-send gives up on its own).
          kill "$hung"
          ;;
        watcher)
          kill -KILL "$current"
          wait_for '! alive "$hung"' 4 || fail "$row: the notify-send $hung outlived its watcher"
          expect_one_watcher "$current"
          expect_hung "$hung"
          ;;
      esac
      case $after in
        stop)
          "$command" stop 2>"$work/stop.err" || fail "$row: stop failed: $(cat "$work/stop.err")"
          if [ "$killed" = supervisor ]; then
            [ "$(cat "$work/stop.err")" = "battery-watch: it was not running" ] ||
              fail "$row: stop said: $(cat "$work/stop.err")"
          else
            [ ! -s "$work/stop.err" ] || fail "$row: stop said: $(cat "$work/stop.err")"
          fi
          expect_none_left "$row: after stop"
          ;;
        start)
          old=$current
          PATH=$work/hangs:$PATH start_supervisor
          wait_for '! alive "$old"' 4 || fail "$row: the watcher $old runs beside the new start"
          wait_for '! alive "$hung"' 4 || fail "$row: the notify-send $hung outlived its watcher"
          expect_one_watcher "$old"
          running=$(ours_named battery-watch | tr '\n' ' ')
          [ "$running" = "$current " ] || fail "$row: watchers running: $running"
          "$command" stop 2>"$work/stop.err" || fail "$row: stop failed: $(cat "$work/stop.err")"
          expect_none_left "$row: after stop"
          ;;
      esac
      echo "passed: $row"
    done <<EOF
supervisor stop
supervisor start
watcher stop
EOF
    # After all that, a new start runs one watcher, and stop ends it.
    start_supervisor
    expect_one_watcher
    wait_for '[ "$(answered)" -ge 1 ]' || fail "no alert reached dunst after a new start"
    # A second start in the moment after the first took the lock and before it
    # wrote its number (two entries at one login): the watcher is not an
    # orphan, and runs on.
    first=$supervisor
    : >"$XDG_RUNTIME_DIR/battery-watch.pid"
    with_fake_sys "$work" "$command" 2>"$work/second.err" ||
      fail "a second start failed: $(cat "$work/second.err")"
    grep -q "already running" "$work/second.err" ||
      fail "a second start while the lock named nobody said: $(cat "$work/second.err")"
    alive "$current" || fail "a second start while the lock named nobody ended the watcher $current"
    supervisor=$first
    printf '%s\n' "$supervisor" >"$XDG_RUNTIME_DIR/battery-watch.pid"
    "$command" stop 2>"$work/stop.err" || fail "stop failed: $(cat "$work/stop.err")"
    expect_none_left "the last stop"
    ;;
  removed)
    fake_battery Discharging
    start_dunst
    # A copy of the script and the watcher, which the test may remove.
    copy="$work/bin [1]"
    mkdir "$copy"
    cp "$watcher" "$copy/battery-watch"
    sed "s|^watcher=.*|watcher='$copy/battery-watch'|" "$command" >"$copy/autostart"
    chmod +x "$copy/autostart"
    command=$copy/autostart
    start_supervisor
    expect_one_watcher
    rm "$copy/battery-watch"
    kill -KILL "$current"
    wait_for '! alive "$supervisor"' 15 || fail "the supervisor kept running: $(tail -n 2 "$work/supervisor.err")"
    set +e
    wait "$supervisor"
    status=$?
    set -e
    [ "$status" = 1 ] || fail "the supervisor ended with status $status"
    want="battery-watch: the watcher $copy/battery-watch is not installed any more, so it does not start again"
    [ "$(tail -n 1 "$work/supervisor.err")" = "$want" ] ||
      fail "it ended with '$(tail -n 1 "$work/supervisor.err")', not '$want'"
    [ "$(grep -c "starts again in 5 s" "$work/supervisor.err")" = 1 ] ||
      fail "more than one new start: $(cat "$work/supervisor.err")"
    expect_none_left "after the watcher's removal"
    ;;
  runtime-folder)
    fake_battery Discharging
    start_dunst
    if [ -d /run/user ]; then
      mount -t tmpfs -o mode=755 tmpfs /run/user
    else
      mount -t tmpfs -o mode=755 tmpfs /run
      mkdir /run/user
    fi
    mkdir -m 700 "/run/user/$(id -u)"
    cd "$work"
    # Runs the autostart command with XDG_RUNTIME_DIR as SETTING says: "set" to
    # /run/user/UID, "unset", or "relative"; in this process.
    with_runtime() {
      case $1 in
        set) setting="XDG_RUNTIME_DIR=/run/user/$(id -u)" ;;
        unset) setting="-u XDG_RUNTIME_DIR" ;;
        relative) setting=XDG_RUNTIME_DIR=run ;;
      esac
      shift
      # shellcheck disable=SC2086 # one word a part of the setting
      with_fake_sys "$work" exec env $setting HOME="$work/home" "$command" "$@"
    }
    # the first start's XDG_RUNTIME_DIR | the second's, which stops it too
    while read -r first second; do
      row="$first, then $second"
      with_runtime "$first" >"$work/supervisor.out" 2>"$work/supervisor.err" &
      supervisor=$!
      track "$supervisor"
      expect_one_watcher
      with_runtime "$second" 2>"$work/second.err" &
      second_start=$!
      track "$second_start"
      wait_for '! alive "$second_start"' 10 ||
        fail "$row: the second start kept running: $(cat "$work/second.err")"
      wait "$second_start" || fail "$row: the second start failed: $(cat "$work/second.err")"
      grep -q "already running (supervisor $supervisor)" "$work/second.err" ||
        fail "$row: the second start said: $(cat "$work/second.err")"
      running=$(ours_named battery-watch | tr '\n' ' ')
      [ "$running" = "$current " ] || fail "$row: watchers running: $running"
      (with_runtime "$second" stop) 2>"$work/stop.err" ||
        fail "$row: stop failed: $(cat "$work/stop.err")"
      expect_none_left "$row: after the second's stop"
      wait "$supervisor" || fail "$row: the supervisor ended with status $? on stop"
      echo "passed: $row"
    done <<EOF
set unset
unset set
unset relative
EOF
    ;;
  no-path)
    fake_battery Discharging
    start_dunst
    with_fake_sys "$work" exec env -u PATH "$command" >"$work/supervisor.out" 2>"$work/supervisor.err" &
    supervisor=$!
    track "$supervisor"
    expect_one_watcher
    said=$(head -n 1 "$work/supervisor.err")
    default=${said#"battery-watch: PATH is not set, so it uses the system's default, "}
    [ "$default" != "$said" ] || fail "its first line was '$said'"
    case $default in
      */usr/bin*) ;;
      *) fail "the default path $default has no /usr/bin" ;;
    esac
    got=$(tr '\0' '\n' <"/proc/$current/environ" | sed -n 's/^PATH=//p')
    [ "$got" = "$default" ] || fail "the watcher's PATH is '$got', not '$default'"
    wait_for '[ "$(answered)" -ge 1 ]' || fail "no alert reached dunst: $(cat "$work/supervisor.err")"
    [ "$(wc -l <"$work/supervisor.err")" = 1 ] || fail "more lines: $(cat "$work/supervisor.err")"
    "$command" stop 2>"$work/stop.err" || fail "stop failed: $(cat "$work/stop.err")"
    expect_none_left "after stop"
    ;;
  refuses)
    fake_battery Discharging
    # PATHs of the tools that the script names and notify-send, one of them
    # left out.
    tools=$(sed -n 's/^tools="\(.*\)"$/\1/p' "$command")
    [ -n "$tools" ] || fail "the script names no tools"
    for without in grep stat; do
      mkdir "$work/without-$without"
      for tool in $tools notify-send; do
        [ "$tool" = "$without" ] || ln -s "$(command -v "$tool")" "$work/without-$without/$tool"
      done
    done
    mkdir -m 1777 "$work/shared by all"
    mkdir -m 700 "$work/planted [1]"
    : >"$work/theirs"
    ln -s ../theirs "$work/planted [1]/battery-watch.pid"
    mkdir -m 555 "$work/read-only-home"
    # As nobody in a user namespace of its own: as root, a HOME it cannot write
    # takes a user without root's powers; and no /run/user/UID is that user's.
    uid=$(id -u nobody)
    as_user="unshare --user --map-user=$uid --map-group=$(id -g nobody)"
    shared_lock=/tmp/.cache/battery-watch.pid
    # name | what it is started with | the line it ends with
    while IFS='|' read -r name setting want; do
      # shellcheck disable=SC2086 # one word a part of the command
      with_fake_sys "$work" exec $as_user env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$work/home" \
        env "$setting" "$command" >"$work/$name.out" 2>"$work/$name.err" &
      supervisor=$!
      if ! wait_for '! alive "$supervisor"' 10; then
        starts=$(grep -c "starts again" "$work/$name.err" || true)
        # shellcheck disable=SC2046 # one word a pid
        kill -KILL "$supervisor" $(children "$supervisor" battery-watch) 2>/dev/null || true
        fail "$name: kept running, $starts starts ($(tail -n 1 "$work/$name.err"))"
      fi
      set +e
      wait "$supervisor"
      status=$?
      set -e
      last=$(tail -n 1 "$work/$name.err")
      [ "$status" = 1 ] || fail "$name: exit status $status ($last)"
      [ "$last" = "battery-watch: $want" ] || fail "$name: it said '$last', not 'battery-watch: $want'"
      [ "$(wc -l <"$work/$name.err")" = 1 ] || fail "$name: more than one line: $(cat "$work/$name.err")"
      [ ! -s "$work/$name.out" ] || fail "$name: standard output: $(cat "$work/$name.out")"
      [ ! -s "$work/theirs" ] || fail "$name: wrote '$(cat "$work/theirs")' through the planted link"
      if [ -f "$shared_lock" ] && read -r held <"$shared_lock" && [ "$held" = "$supervisor" ]; then
        fail "$name: it kept its lock in $shared_lock"
      fi
      echo "passed: $name"
    done <<EOF
no-folder|--unset=HOME|neither XDG_RUNTIME_DIR, /run/user/$uid nor HOME is there, so there is no private folder for the supervisor's lock
shared|XDG_RUNTIME_DIR=$work/shared by all|other users can write to $work/shared by all, so it cannot hold the supervisor's lock
planted|XDG_RUNTIME_DIR=$work/planted [1]|$work/planted [1]/battery-watch.pid is not a plain file, so it cannot be the supervisor's lock
read-only-home|HOME=$work/read-only-home|cannot make $work/read-only-home/.cache for the supervisor's lock: Permission denied
without-grep|PATH=$work/without-grep|cannot run: grep not found on PATH
without-stat|PATH=$work/without-stat|cannot run: stat not found on PATH
EOF
    ;;
  tostop)
    need_commands script:bsdutils
    fake_battery Discharging
    # A shell with job control on a terminal of its own: the command is a
    # background job, and `stty tostop` stops a background job that writes.
    cat >"$work/terminal.sh" <<'EOF'
stty tostop
"$TERMINAL_COMMAND" ${TERMINAL_ARGUMENT:+"$TERMINAL_ARGUMENT"} &
echo "$!" >"$TERMINAL_PID"
wait
EOF
    # The autostart command, and the supervisor that it runs on its own.
    program=$(sed -n "s/^supervisor='\\(.*\\)'$/\\1/p" "$command")
    [ -x "$program" ] || fail "the autostart command names no supervisor: '$program'"
    for how in autostart supervisor; do
      rm -rf "$work/fails" "$work/supervisor.pid"
      make_failing_notify_send
      case $how in
        autostart) set -- "$command" "" ;;
        supervisor) set -- "$program" start ;;
      esac
      with_fake_sys "$work" exec env PATH="$work/fails:$PATH" TERMINAL_COMMAND="$1" \
        TERMINAL_ARGUMENT="$2" TERMINAL_PID="$work/supervisor.pid" \
        TERMINAL_SCRIPT="$work/terminal.sh" \
        script -qfec 'sh -m "$TERMINAL_SCRIPT"' "$work/terminal-$how.log" >/dev/null 2>&1 &
      track "$!"
      wait_for_file "$work/supervisor.pid" || fail "$how: the terminal's shell did not start it"
      read -r supervisor <"$work/supervisor.pid"
      wait_for '[ "$(failed_alerts)" -ge 2 ]' 15 ||
        fail "$how: $(failed_alerts) starts of the watcher, not a new one after the first failed ($(tr -d '\r' <"$work/terminal-$how.log"))"
      grep -q "ended with status 2; it starts again in 5 s" "$work/terminal-$how.log" ||
        fail "$how: the supervisor's line did not reach the terminal: $(cat "$work/terminal-$how.log")"
      "$command" stop 2>"$work/stop.err" || fail "$how: stop failed: $(cat "$work/stop.err")"
      expect_none_left "$how: after stop"
      echo "passed: $how"
    done
    ;;
  stalled-log)
    fake_battery Discharging
    make_failing_notify_send
    # A pipe that is full, and whose reader (this shell) never reads.
    mkfifo "$work/log"
    exec 3<>"$work/log"
    dd if=/dev/zero of="$work/log" bs=65536 count=1 2>/dev/null
    with_fake_sys "$work" exec env PATH="$work/fails:$PATH" "$command" \
      >"$work/supervisor.out" 2>"$work/log" 3<&- &
    supervisor=$!
    track "$supervisor"
    wait_for '[ "$(failed_alerts)" -ge 2 ]' 15 ||
      fail "$(failed_alerts) starts of the watcher while nobody reads its log, not a new one after the first failed"
    "$command" stop 2>"$work/stop.err" 3<&- || fail "stop failed: $(cat "$work/stop.err")"
    expect_none_left "after stop"
    exec 3<&-
    ;;
  restart)
    fake_battery Discharging
    make_hanging_notify_send slow
    PATH=$work/hangs:$PATH start_supervisor
    expect_one_watcher
    expect_hung
    for round in 1 2 3 4 5; do
      "$command" stop 2>"$work/stop.err" || fail "round $round: stop failed: $(cat "$work/stop.err")"
      [ ! -s "$work/stop.err" ] || fail "round $round: stop said: $(cat "$work/stop.err")"
      old=$current
      PATH=$work/hangs:$PATH start_supervisor
      expect_one_watcher "$old"
      ! grep -q "already running" "$work/supervisor.err" ||
        fail "round $round: the start after stop said: $(cat "$work/supervisor.err")"
      running=$(ours_named battery-watch | tr '\n' ' ')
      [ "$running" = "$current " ] || fail "round $round: watchers running: $running"
      expect_hung "$hung"
      echo "passed: round $round"
    done
    "$command" stop 2>"$work/stop.err" || fail "the last stop failed: $(cat "$work/stop.err")"
    expect_none_left "after the last stop"
    ;;
  stop-races)
    fake_battery Discharging
    make_hanging_notify_send
    # The moments are the race itself: stop comes that long after the start.
    for delay in 0 0 0.01 0.02 0.05 0.1 0.2 0.3 0.5 1; do
      PATH=$work/hangs:$PATH start_supervisor
      sleep "$delay"
      status=0
      "$command" stop 2>"$work/stop.err" || status=$?
      said=$(cat "$work/stop.err")
      case $status:$said in
        0:)
          wait_for '! alive "$supervisor"' 2 ||
            fail "$delay s: stop reported success while the supervisor $supervisor ran on"
          ;;
        "0:battery-watch: it was not running")
          # Stop came first: the start runs, and the next stop ends it.
          wait_for '[ -n "$(children "$supervisor" battery-watch)" ]' ||
            fail "$delay s: no watcher after stop found nothing: $(cat "$work/supervisor.err")"
          "$command" stop 2>"$work/stop.err" || fail "$delay s: the second stop failed: $(cat "$work/stop.err")"
          ;;
        *) fail "$delay s: stop ended with status $status: $said" ;;
      esac
      expect_none_left "$delay s: after stop"
      echo "passed: stop $delay s after the start ($said)"
    done
    ;;
  full-home)
    fake_battery Discharging
    start_dunst
    private_run_user
    home="$work/full home"
    mkdir "$home"
    mount -t tmpfs -o size=64k,mode=700 tmpfs "$home"
    dd if=/dev/zero of="$home/filler" bs=4096 2>/dev/null || true
    ! sh -c 'echo x >"$1/probe"' sh "$home" 2>/dev/null || fail "the home is not full"
    with_home() {
      with_fake_sys "$work" exec env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$home" "$command" "$@"
    }
    with_home >"$work/supervisor.out" 2>"$work/supervisor.err" &
    supervisor=$!
    track "$supervisor"
    expect_one_watcher
    (with_home) 2>"$work/second.err" || fail "the second start failed: $(cat "$work/second.err")"
    [ "$(cat "$work/second.err")" = "battery-watch: already running (supervisor $supervisor)" ] ||
      fail "the second start said: $(cat "$work/second.err")"
    (with_home stop) 2>"$work/stop.err" || fail "stop failed: $(cat "$work/stop.err")"
    [ ! -s "$work/stop.err" ] || fail "stop said: $(cat "$work/stop.err")"
    expect_none_left "after stop"
    ;;
  nul-attribute)
    start_dunst
    # name | the attribute | its bytes, as printf writes them | whether it is
    # the machine's battery, as the watcher reads it
    while read -r row nul_attribute nul_bytes nul_battery; do
      fake_battery Discharging
      rm -f "$work/sys/devices/BAT0/scope"
      # shellcheck disable=SC2059 # the bytes are a format of their own
      printf "$nul_bytes" >"$work/sys/devices/BAT0/$nul_attribute"
      start_supervisor
      case $nul_battery in
        yes)
          expect_one_watcher
          "$command" stop 2>"$work/stop.err" || fail "$row: stop failed: $(cat "$work/stop.err")"
          ;;
        no)
          wait_for '! alive "$supervisor"' ||
            fail "$row: it runs though the watcher finds no battery: $(cat "$work/supervisor.err")"
          grep -q "^battery-watch: no battery in /sys/class/power_supply" "$work/supervisor.err" ||
            fail "$row: it said: $(cat "$work/supervisor.err")"
          ;;
      esac
      expect_none_left "$row"
      echo "passed: $row"
    done <<'EOF'
nul-in-scope scope Dev\000ice\n yes
nul-in-type type Batt\000ery\n no
EOF
    ;;
  stop-makes-nothing)
    # As nobody in a user namespace of its own, whose /run/user/UID is not there.
    uid=$(id -u nobody)
    mkdir "$work/fresh home"
    chmod 777 "$work/fresh home"
    unshare --user --map-user="$uid" --map-group="$(id -g nobody)" \
      env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME="$work/fresh home" "$command" stop \
      >"$work/stop.out" 2>"$work/stop.err" || fail "stop failed: $(cat "$work/stop.err")"
    [ "$(cat "$work/stop.err")" = "battery-watch: it was not running" ] ||
      fail "stop said: $(cat "$work/stop.err")"
    made=$(ls -A "$work/fresh home")
    [ -z "$made" ] || fail "stop made $made in the home"
    ;;
  *) fail "no scenario $scenario" ;;
esac
echo "passed: $scenario"
