#!/bin/sh
# Usage: dunst_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against dunst on a
# private session bus under Xvfb, with a fake battery at 10 % (umockdev).
# Scenarios:
#   delivers    discharging: dunst shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   no-server   no server on the bus: the watcher ends with status 2
#   charging    charging: nothing reaches the server
#   dnd         paused first with `dunstctl set-paused true`: the alert is held
#               back (dunst keeps it waiting, and the screen shows nothing for
#               8 s), then shown once `dunstctl set-paused false` ends the
#               pause; dunst 1.9 has no setting that lets it through a pause
#   fullscreen  a fullscreen xterm focused under openbox: dunst shows the alert
#               above it at once (its rule `fullscreen`, whose default is show)
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools dunst:dunst dunstctl:dunst xwininfo:x11-utils
[ "$scenario" != fullscreen ] || need_commands openbox:openbox xterm:xterm xprop:x11-utils
harness_start

fake_battery_for "$scenario"

# dunst runs this for every notification it shows, with
# appname, summary, body, icon and urgency as arguments.
cat >"$work/seen.sh" <<SCRIPT
#!/bin/sh
printf '%s|' "\$@" >>"$work/seen"
printf '\n' >>"$work/seen"
SCRIPT
chmod +x "$work/seen.sh"
cat >"$work/dunstrc" <<CONFIG
[global]
    font = DejaVu Sans 13
    width = 420
    height = 120
    origin = top-right
    offset = 20x20
    frame_width = 3
    padding = 12
    horizontal_padding = 12
    icon_position = left
    min_icon_size = 64
    max_icon_size = 64
    format = "<b>%s</b>\n%b"
[urgency_critical]
    background = "#2b2f36"
    foreground = "#ffffff"
    frame_color = "#f59e0b"
    timeout = 0
[record]
    summary = "*"
    script = $work/seen.sh
CONFIG

# The frame is the one for critical notifications.
shows_it() { check_screen "$1" '#F59E0B' 2000 60 '#FFFFFF' 300; }

# Checks dunst's record: it showed the alert once, and the bus carried it once.
expect_seen_once() {
  expect_one_notify
  want="notify-send|$want_title|$want_body|$icon|CRITICAL|"
  [ "$(cat "$work/seen")" = "$want" ] ||
    fail "dunst showed '$(cat "$work/seen")', not '$want' once"
}

start_xvfb 800x240
start_bus
[ "$scenario" = no-server ] || start_dunst
case $scenario in
  dnd)
    dunstctl set-paused true
    [ "$(dunstctl is-paused)" = true ] || fail "dunst is not paused"
    ;;
  fullscreen)
    # openbox's own configuration, in a home of the test's own.
    private_home
    start_x_window_manager openbox openbox
    start_fullscreen_x_window
    ;;
esac
touch "$work/seen"
start_watcher
case $scenario in
  delivers)
    wait_for_file "$work/seen" || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    import_root "$work/later.png"
    stop_watcher
    expect_seen_once
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  dnd)
    expect_not_shown import_root "$work/paused.png" '#F59E0B' 8
    # dunst's own record: the alert waits, nothing is displayed, its script has not run.
    counts="$(dunstctl count waiting) $(dunstctl count displayed)"
    [ "$counts" = "1 0" ] || fail "dunst has waiting and displayed '$counts', not '1 0'"
    [ ! -s "$work/seen" ] || fail "dunst showed '$(cat "$work/seen")' while paused"
    dunstctl set-paused false
    shoot_until_shown import_root "$work/screen.png" shows_it
    # What dunst holds and the windows it has, for the reader of a failure.
    echo "dunst: $(dunstctl count displayed) displayed, $(dunstctl count waiting) waiting"
    xwininfo -root -tree >"$work/windows"
    wait_for_file "$work/seen" || true
    stop_watcher
    expect_seen_once
    shows_it "$work/screen.png"
    ;;
  fullscreen)
    shoot_until_shown import_root "$work/screen.png" shows_it
    wait_for_file "$work/seen" || true
    stop_watcher
    expect_seen_once
    # Above the window, still fullscreen and focused, which covers the rest.
    shows_it "$work/screen.png"
    expect_fullscreen "$work/screen.png" 60
    ;;
  no-server)
    expect_panic
    ;;
  charging)
    expect_quiet 3
    [ ! -s "$work/seen" ] || fail "dunst showed '$(cat "$work/seen")' while charging"
    ;;
esac
echo "passed: $scenario"
