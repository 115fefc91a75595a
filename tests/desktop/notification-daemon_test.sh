#!/bin/sh
# Usage: notification-daemon_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against
# notification-daemon, the server that D-Bus starts for a session that has
# none, under Xvfb on a private session bus, with a fake battery at 10 %
# (umockdev). It keeps no record of its own: the bus and the screen tell. It
# has no Do Not Disturb, nor any setting. Scenarios:
#   delivers    discharging: the server shows "Battery LOW" once, with the
#               icon, and takes it down after about 5 seconds
#   fullscreen  a fullscreen xterm focused under openbox: the server shows the
#               alert above it at once
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

daemon=/usr/lib/notification-daemon/notification-daemon
need_x_tools "$daemon:notification-daemon"
[ "$scenario" != fullscreen ] || need_commands openbox:openbox xterm:xterm xprop:x11-utils
harness_start

fake_battery_for "$scenario"
private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND

start_xvfb 800x240
start_bus
start_server notification-daemon 20 "$daemon"
if [ "$scenario" = fullscreen ]; then
  start_x_window_manager openbox openbox
  start_fullscreen_x_window
fi
# A light grey box with dark grey text.
shows_it() { check_screen "$1" '#DEDDDC' 8000 40 '#2E3436' 150; }

start_watcher
case $scenario in
  delivers)
    # It takes the notification down after about 5 seconds: look while it is up.
    shoot_until "$work/screen.png" '#DEDDDC' 8000
    # It sends no NotificationClosed: the screen tells when it is taken down.
    expect_leaves_screen '#DEDDDC' 4 8
    stop_watcher
    expect_one_notify
    shows_it "$work/screen.png"
    ;;
  fullscreen)
    shoot_until_shown import_root "$work/screen.png" shows_it
    stop_watcher
    expect_one_notify
    # Above the window, still fullscreen and focused, which covers the rest.
    shows_it "$work/screen.png"
    expect_fullscreen "$work/screen.png" 60
    ;;
esac
echo "passed: $scenario"
