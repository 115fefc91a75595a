#!/bin/sh
# Usage: swaync_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against
# SwayNotificationCenter (swaync) under a headless sway (Wayland), on a private
# session bus, with a fake battery at 10 % (umockdev). sway refuses root, so as
# root the test runs itself again unprivileged. Scenarios:
#   delivers    discharging: swaync shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   dnd         `swaync-client --dnd-on` first: swaync shows the critical alert
#               at once all the same
#   fullscreen  a fullscreen foot focused (sway's `fullscreen enable`): swaync
#               shows the alert above it at once
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_tools sway:sway swaync:sway-notification-center swaync-client:sway-notification-center \
  grim:grim setpriv:util-linux
[ "$scenario" != fullscreen ] || need_commands swaymsg:sway foot:foot jq:jq
harness_start
run_unprivileged "$0" "$@"
fake_battery_for "$scenario"

private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND
mkdir -p "$XDG_CONFIG_HOME/swaync"
make_runtime_dir
# swaync's own record: a script that it runs for every critical notification,
# which notes the app name, title, body and urgency it was given.
cat >"$work/seen.sh" <<'SCRIPT'
#!/bin/sh
printf '%s|%s|%s|%s\n' "$SWAYNC_APP_NAME" "$SWAYNC_SUMMARY" "$SWAYNC_BODY" "$SWAYNC_URGENCY" \
  >>"$HOME/seen"
SCRIPT
chmod +x "$work/seen.sh"
# swaync cuts "exec" into words at every space, quotes or not: a shell finds
# the script's path, which may hold spaces, in its environment.
cat >"$XDG_CONFIG_HOME/swaync/config.json" <<'CONFIG'
{
  "scripts": { "record": { "exec": "sh -c \"$SWAYNC_TEST_RECORD\"", "urgency": "Critical" } }
}
CONFIG
SWAYNC_TEST_RECORD=$work/seen.sh
export SWAYNC_TEST_RECORD

# swaync's default look: a dark grey box with white text.
shows_it() { check_screen "$1" '#303030' 20000 60 '#FFFFFF' 300; }

start_sway 800x300
start_bus
start_server swaync 20 swaync
case $scenario in
  dnd)
    [ "$(swaync-client --dnd-on)" = true ] || fail "swaync did not turn Do Not Disturb on"
    [ "$(swaync-client --get-dnd)" = true ] || fail "swaync is not in Do Not Disturb"
    ;;
  fullscreen) start_fullscreen_sway_window ;;
esac

# Checks swaync's record, and that the bus carried the alert once.
expect_seen_once() {
  expect_one_notify
  want="notify-send|$want_title|$want_body|Critical"
  [ "$(cat "$work/seen")" = "$want" ] || fail "swaync was handed '$(cat "$work/seen")', not '$want' once"
  [ "$count" = 1 ] || fail "swaync counts $count notifications, not 1"
}

touch "$work/seen"
start_watcher
case $scenario in
  delivers)
    wait_for_file "$work/seen" || true
    shoot_until_shown grim "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    grim "$work/later.png"
    count=$(swaync-client --count 2>&1) || fail "swaync-client: $count"
    stop_watcher
    expect_seen_once
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  dnd)
    wait_for_file "$work/seen" || true
    shoot_until_shown grim "$work/screen.png" shows_it
    count=$(swaync-client --count 2>&1) || fail "swaync-client: $count"
    [ "$(swaync-client --get-dnd)" = true ] || fail "swaync left Do Not Disturb"
    stop_watcher
    expect_seen_once
    shows_it "$work/screen.png"
    ;;
  fullscreen)
    wait_for_file "$work/seen" || true
    shoot_until_shown grim "$work/screen.png" shows_it
    sway_fullscreen_focused || fail "foot is no longer fullscreen with the focus"
    count=$(swaync-client --count 2>&1) || fail "swaync-client: $count"
    stop_watcher
    expect_seen_once
    # Above the window, which covers the rest of the screen.
    shows_it "$work/screen.png"
    expect_covered "$work/screen.png" "$fullscreen_colour" 60
    ;;
esac
echo "passed: $scenario"
