#!/bin/sh
# Usage: mate_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against MATE's
# notification server, mate-notification-daemon, under Xvfb on a private
# session bus, with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: the server shows "Battery LOW" once, critical,
#               with the icon, and takes it down after 7 seconds
#   dnd         Do Not Disturb on first (`gsettings set
#               org.mate.NotificationDaemon do-not-disturb true`, which the check
#               box "Enable Do Not Disturb" of Popup Notifications sets): the
#               alert is lost: answered, but no popup is made, neither while the
#               mode is on (8 s) nor after it ends (8 s); no setting lets
#               critical ones through
#   fullscreen  a fullscreen xterm focused under MATE's window manager, marco:
#               the alert is lost: answered, but no popup is made, neither while
#               the window is fullscreen (8 s) nor after it is closed (8 s)
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

daemon=/usr/lib/mate-notification-daemon/mate-notification-daemon
need_x_tools "$daemon:mate-notification-daemon" xwininfo:x11-utils
case $scenario in
  dnd) need_commands gsettings:libglib2.0-bin ;;
  fullscreen) need_commands marco:marco xterm:xterm xprop:x11-utils ;;
esac
harness_start

fake_battery_for "$scenario"
private_home
# Its settings from their defaults, in a file of the test's home that the
# server watches: no dconf, and gsettings changes them as a user does.
GSETTINGS_BACKEND=keyfile
export GSETTINGS_BACKEND

start_xvfb 800x240
start_bus
start_server mate-notification-daemon 20 "$daemon"
case $scenario in
  dnd)
    gsettings set org.mate.NotificationDaemon do-not-disturb true
    [ "$(gsettings get org.mate.NotificationDaemon do-not-disturb)" = true ] ||
      fail "Do Not Disturb is not on"
    ;;
  fullscreen)
    start_x_window_manager marco marco
    start_fullscreen_x_window
    ;;
esac

# Succeeds when the server's windows include its critical popup.
critical_popup() {
  xwininfo -root -tree | grep -q '"Critical Notification"'
}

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
  dnd)
    expect_not_shown import_root "$work/quiet.png" '#FBFBAE' 8
    ! critical_popup || fail "a critical popup was made in Do Not Disturb"
    gsettings set org.mate.NotificationDaemon do-not-disturb false
    expect_not_shown import_root "$work/after.png" '#FBFBAE' 8
    ! critical_popup || fail "a critical popup was made after Do Not Disturb"
    stop_watcher
    expect_one_notify
    ;;
  fullscreen)
    expect_not_shown import_root "$work/quiet.png" '#FBFBAE' 8
    expect_fullscreen "$work/quiet.png" 99
    ! critical_popup || fail "a critical popup was made under the fullscreen window"
    kill "$fullscreen_pid"
    expect_not_shown import_root "$work/after.png" '#FBFBAE' 8
    ! critical_popup || fail "a critical popup was made after the fullscreen window closed"
    stop_watcher
    expect_one_notify
    ;;
esac
echo "passed: $scenario"
