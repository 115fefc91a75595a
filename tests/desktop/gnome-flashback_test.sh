#!/bin/sh
# Usage: gnome-flashback_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against GNOME
# Flashback's notification server, gnome-flashback's notifications module,
# under Xvfb on a private session bus, with a fake battery at 10 % (umockdev).
# Its other modules are turned off: they are the session's panels, desktop and
# helpers, which a test of the notification needs none of. It keeps no record
# of its own: the bus and the screen tell. Scenarios:
#   delivers    discharging: gnome-flashback shows "Battery LOW" once, with
#               the icon, and takes it down after about 5 seconds
#   dnd         as delivers, with GNOME Settings' Do Not Disturb on (its
#               Notifications panel, the show-banners key), which the session's
#               other pieces share: gnome-flashback has no such mode and reads
#               no such key, so the alert is shown at once
#   fullscreen  as delivers, over a window that the session's window manager,
#               metacity, made fullscreen and active: the alert is shown at once
#               above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools gnome-flashback:gnome-flashback gsettings:libglib2.0-bin
[ "$scenario" != fullscreen ] || need_commands metacity:metacity gjs:gjs xprop:x11-utils
harness_start

fake_battery_for "$scenario"
private_home
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
# Every module off but the notifications, from the schema's own list of them.
modules=$(GSETTINGS_BACKEND=memory gsettings list-keys org.gnome.gnome-flashback)
echo "$modules" | grep -qx notifications || fail "gnome-flashback has no notifications module"
echo "$modules" | awk '
  BEGIN { print "[org/gnome/gnome-flashback]" }
  { print $0 "=" ($0 == "notifications" ? "true" : "false") }' \
  >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
GSETTINGS_BACKEND=keyfile
export GSETTINGS_BACKEND
# Do Not Disturb, as GNOME Settings' Notifications panel turns it on.
if [ "$scenario" = dnd ]; then
  gsettings set org.gnome.desktop.notifications show-banners false
  [ "$(gsettings get org.gnome.desktop.notifications show-banners)" = false ] ||
    fail "Do Not Disturb is not on: $(cat "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile")"
fi

start_xvfb 800x240
start_bus
if [ "$scenario" = fullscreen ]; then
  metacity >"$work/metacity.log" 2>&1 &
  track $!
  wait_for_x_wm "$work/metacity.log"
fi
start_server gnome-flashback 30 gnome-flashback

# A light grey box with dark grey text.
shows_it() { check_screen "$1" '#E8E8E7' 15000 40 '#2E3436' 150; }

# A window of a colour of its own, which covers everything once fullscreen.
if [ "$scenario" = fullscreen ]; then
  start_fullscreen_window "$fullscreen_colour"
  expect_x_fullscreen
  # Until the window is drawn over the screen, and still.
  shoot_until_still import_root "$work/fullscreen.png" expect_covered "$fullscreen_colour"
fi

start_watcher
case $scenario in
  delivers | dnd | fullscreen)
    wait_for notify_sent || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    # It sends no NotificationClosed: the screen tells when it is taken down.
    expect_leaves_screen '#E8E8E7' 4 8
    [ "$scenario" != fullscreen ] || expect_x_fullscreen
    stop_watcher
    expect_one_notify
    shows_it "$work/screen.png"
    ;;
esac
echo "passed: $scenario"
