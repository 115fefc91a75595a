#!/bin/sh
# Usage: gnome-flashback_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against GNOME
# Flashback's notification server, gnome-flashback's notifications module,
# under Xvfb on a private session bus, with a fake battery at 10 % (umockdev).
# Its other modules are turned off: they are the session's panels, desktop and
# helpers, which a test of the notification needs none of. It keeps no record
# of its own: the bus and the screen tell. Scenario:
#   delivers    discharging: gnome-flashback shows "Battery LOW" once, with
#               the icon, and takes it down after about 5 seconds
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools gnome-flashback:gnome-flashback gsettings:libglib2.0-bin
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

start_xvfb 800x240
start_bus
start_server gnome-flashback 30 gnome-flashback

# A light grey box with dark grey text.
shows_it() { check_screen "$1" '#E8E8E7' 15000 40 '#2E3436' 150; }

start_watcher
case $scenario in
  delivers)
    wait_for notify_sent || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    # It sends no NotificationClosed: the screen tells when it is taken down.
    expect_leaves_screen '#E8E8E7' 4 8
    stop_watcher
    expect_one_notify
    shows_it "$work/screen.png"
    ;;
esac
echo "passed: $scenario"
