#!/bin/sh
# Usage: mate_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against MATE's
# notification server, mate-notification-daemon, under Xvfb on a private
# session bus, with a fake battery at 10 % (umockdev). Scenario:
#   delivers    discharging: the server shows "Battery LOW" once, critical,
#               with the icon, and takes it down after 7 seconds
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

daemon=/usr/lib/mate-notification-daemon/mate-notification-daemon
need_x_tools "$daemon:mate-notification-daemon" xwininfo:x11-utils
harness_start

fake_battery_for "$scenario"
private_home
# Its settings from their defaults, in memory: no dconf.
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND

start_xvfb 800x240
start_bus
start_server mate-notification-daemon 20 "$daemon"

start_watcher
case $scenario in
  delivers)
    # It takes the notification down after 7 seconds: look while it is up.
    shoot_until "$work/screen.png" '#FBFBAE' 2000
    # The server's own record: the popup's window is named for the urgency.
    xwininfo -root -tree >"$work/windows"
    expect_expires 6 9  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    shown=$(grep -c '"Critical Notification"' "$work/windows" || true)
    [ "$shown" -eq 1 ] || fail "$shown critical popups: $(grep -i notification "$work/windows")"
    # A pale yellow box with black text and a red stripe, on the black screen:
    # count the text within the box.
    convert "$work/screen.png" -trim +repage "$work/notification.png"
    check_screen "$work/notification.png" '#FBFBAE' 2000 40 '#000000' 150
    ;;
esac
echo "passed: $scenario"
