#!/bin/sh
# Usage: gnome_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against GNOME Shell,
# headless on Wayland, on a private session bus, with a fake battery at 10 %
# (umockdev). The shell's notification service is a separate program, started
# on demand at login; here the test starts it. Scenarios:
#   delivers    discharging: the shell shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   charging    charging: nothing reaches the shell
#   not-up-yet  the shell runs, its notification service not yet: the watcher
#               ends with status 2, as it does when it starts first at login
#   dnd         as delivers, with Do Not Disturb on (the switch in the shell's
#               calendar menu, which turns show-banners off): the alert is
#               shown at once all the same, since the shell shows a critical
#               one's banner in that mode
#   fullscreen  as delivers, over a window that the shell made fullscreen and
#               focused: the alert is shown at once above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

service=/usr/share/gnome-shell/org.gnome.Shell.Notifications
need_tools gnome-shell:gnome-shell gjs:gjs "$service:gnome-shell" gsettings:libglib2.0-bin
harness_start
# As root, the shell greets with a notification of its own; users are not root.
run_unprivileged "$0" "$@"

fake_battery_for "$scenario"

private_home
make_runtime_dir
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions" "$XDG_CONFIG_HOME/glib-2.0/settings"
# The test's own extension records what the shell is given; it is enabled
# through a settings file of the test's own.
cp -R "$here/gnome-record" "$XDG_DATA_HOME/gnome-shell/extensions/record@battery-watch.test"
# A session without a lock screen says so once, in a notification, unless this is there.
touch "$XDG_DATA_HOME/gnome-shell/lock-warning-shown"
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'SETTINGS'
[org/gnome/shell]
enabled-extensions=['record@battery-watch.test']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
SETTINGS
GSETTINGS_BACKEND=keyfile
export GSETTINGS_BACKEND
# Do Not Disturb, as the calendar menu's switch turns it on.
[ "$scenario" != dnd ] || gsettings set org.gnome.desktop.notifications show-banners false

start_system_bus
start_bus
# Over a fullscreen window, the shell leaves its overview for it, as for a user's click.
if [ "$scenario" = fullscreen ]; then RECORD_LEAVE_OVERVIEW=1; else RECORD_LEAVE_OVERVIEW=; fi
export RECORD_LEAVE_OVERVIEW
gnome-shell --headless --virtual-monitor 800x600 --wayland --no-x11 >"$work/shell.log" 2>&1 &
track $!
shell_answers() {
  dbus-send --session --print-reply --dest=org.gnome.Shell /org/freedesktop/Notifications \
    org.freedesktop.Notifications.GetServerInformation >/dev/null 2>&1
}
# A loaded machine can take a while to start the shell.
wait_for shell_answers 60 || fail "GNOME Shell did not start: $(tail -n 5 "$work/shell.log")"
export_wayland_display "$work/shell.log"
if [ "$scenario" != not-up-yet ]; then
  start_server notification-service 20 gjs "$service"
fi

screenshot() {
  gjs "$here/gnome-screenshot.js" "$1" 2>>"$work/screenshot.log" ||
    fail "no screenshot: $(cat "$work/screenshot.log")"
}
# A window of a colour of its own, which covers everything once fullscreen.
case $scenario in
  fullscreen)
    start_fullscreen_window "$fullscreen_colour"
    shoot_until_still screenshot "$work/before.png" expect_covered "$fullscreen_colour"
    ;;
  delivers | dnd) shoot_until_still screenshot "$work/before.png" ;;
esac
# The shell's banner is grey, as is some of the overview behind it, so count
# what the notification added to the screen.
shows_it() {
  check_screen "$1" '#3F3F3F' $(($(pixels "$work/before.png" '#3F3F3F') + 20000)) \
    20 '#FFFFFF' $(($(pixels "$work/before.png" '#FFFFFF') + 300))
}
start_watcher
touch "$work/cache/shown"
case $scenario in
  delivers | dnd | fullscreen)
    wait_for_file "$work/cache/shown" || true
    shoot_until_shown screenshot "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    screenshot "$work/later.png"
    stop_watcher
    expect_one_notify
    # Banners off for it in Do Not Disturb, and the screen fullscreen under a fullscreen window.
    banners=true in_fullscreen=false
    [ "$scenario" != dnd ] || banners=false
    [ "$scenario" != fullscreen ] || in_fullscreen=true
    want="notify-send|$want_title|$want_body|$icon|3|$banners|$in_fullscreen"
    got=$(grep '^notify-send|' "$work/cache/shown" || true)
    [ "$got" = "$want" ] || fail "the shell was given '$got', not '$want' once"
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  charging)
    expect_quiet 3
    ! grep -q '^notify-send|' "$work/cache/shown" ||
      fail "the shell was given $(cat "$work/cache/shown") while charging"
    ;;
  not-up-yet)
    expect_panic
    ;;
esac
echo "passed: $scenario"
