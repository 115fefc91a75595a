#!/bin/sh
# Usage: plasma_test.sh WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against KDE Plasma's
# notification server, plasmashell (with kactivitymanagerd), under Xvfb on a
# private session bus, with a fake battery at 10 % (umockdev): Plasma must be
# handed "Battery LOW" once, critical, with the icon, and show it.
#
# Not part of the test command, since Plasma takes about 700 MiB; run it by
# hand after a build (apt-get install plasma-desktop kactivitymanagerd):
#   tests/desktop/plasma_test.sh build/dev/stage/bin/battery-watch \
#     "$PWD/build/dev/stage/share/battery-watch/battery-low.png" \
#     /usr/lib/x86_64-linux-gnu/libumockdev-preload.so.0 build/dev/tests/plasma
# Exits 77 (skipped) when a tool is missing.
set -eu
watcher=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") icon=$2 preload=$3 work=$4
# shellcheck source=tests/desktop/harness.sh
. "$(dirname "$0")/harness.sh"

activities=$(ls /usr/lib/*/libexec/kactivitymanagerd 2>/dev/null | head -n 1)
need_tools plasmashell:plasma-desktop "${activities:-kactivitymanagerd}:kactivitymanagerd" \
  Xvfb:xvfb dbus-daemon:dbus-daemon dbus-send:dbus-bin dbus-monitor:dbus-bin \
  notify-send:libnotify-bin import:imagemagick convert:imagemagick
harness_start
fake_battery Discharging

HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
make_runtime_dir

start_xvfb 800x600
start_bus
"$activities" >"$work/activities.log" 2>&1 &
track $!
wait_for 'has_owner org.kde.ActivityManager' ||
  fail "kactivitymanagerd did not start: $(cat "$work/activities.log")"
plasmashell --no-respawn >"$work/plasmashell.log" 2>&1 &
track $!
wait_for 'has_owner org.freedesktop.Notifications' ||
  fail "plasmashell did not start: $(tail -n 5 "$work/plasmashell.log")"
sleep 5  # let it draw its desktop

start_watcher
wait_for 'grep -q "member=Notify$" "$work/bus.log"' || true
sleep 2  # let it draw the notification
import -window root "$work/screen.png"
sleep 2  # and give a second alert time to show up, were there one
stop_watcher
expect_one_notify
# Plasma marks critical notifications with an orange stripe down their left
# side. Its text is dark grey, as is some of the wallpaper: look for the text
# only right of the stripe, as wide as a notification.
stripe=$(convert "$work/screen.png" -fill black +opaque '#F67400' -trim -format %wx%h+%X+%Y info:)
height=${stripe#*x} height=${height%%+*} at=${stripe#*+}
convert "$work/screen.png" -crop "330x$height+$at" +repage "$work/notification.png"
check_screen "$work/notification.png" '#F67400' 100 20 '#232629' 150
echo "the screenshot: $work/screen.png"
echo "passed: plasma"
