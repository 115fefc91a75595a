#!/bin/sh
# Usage: cinnamon_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Cinnamon, whose
# shell is its own notification server, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: Cinnamon shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   dnd         as delivers, with notifications off (System Settings,
#               Notifications, "Enable notifications", the display-notifications
#               key): the alert is lost as a banner, never shown, also after
#               notifications are turned on again; it waits in the list of the
#               panel's notifications applet
#   fullscreen  over a window that Cinnamon made fullscreen and active: the
#               alert is hidden, since Cinnamon stacks a fullscreen window above
#               its banners: it shows the banner, by its record, but the screen
#               shows the window alone until the window leaves fullscreen, then
#               the banner
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools cinnamon:cinnamon gsettings:libglib2.0-bin gjs:gjs xprop:x11-utils
harness_start
fake_battery_for "$scenario"

private_home
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
make_runtime_dir
# The default panel, but for the printers applet: with no print server it has
# Cinnamon post a notification of its own about it at start-up.
applets=$(GSETTINGS_BACKEND=memory gsettings get org.cinnamon enabled-applets |
  sed "s/, 'panel1:[a-z]*:[0-9]*:printers@cinnamon.org'//")
printf '[org/cinnamon]\nenabled-applets=%s\n' "$applets" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
GSETTINGS_BACKEND=keyfile
export GSETTINGS_BACKEND
# Notifications off, as Cinnamon's settings turn them off.
[ "$scenario" != dnd ] || gsettings set org.cinnamon.desktop.notifications display-notifications false

start_xvfb 800x600
start_bus
start_server cinnamon 60 cinnamon --sm-disable --x11
# Cinnamon's own record: the banner it shows, from its JavaScript.
shown() {
  dbus-send --session --print-reply=literal --dest=org.Cinnamon /org/Cinnamon org.Cinnamon.Eval \
    string:'const n = Main.messageTray._notification;
      n ? [n.source.title, n.title, n._bodyUrlHighlighter._text, n.urgency,
        Main.messageTray._notificationQueue.length].join("|") : ""'
}
wait_for 'shown | grep -q "boolean true"' || fail "Cinnamon does not answer Eval: $(shown 2>&1)"
# What holds the alert when no banner shows it: the tray's state (0 is
# hidden), whether notifications are on, and the titles in the list of the
# panel's notifications applet.
held() {
  dbus-send --session --print-reply=literal --dest=org.Cinnamon /org/Cinnamon org.Cinnamon.Eval \
    string:'const tray = Main.messageTray;
      const applet = imports.ui.appletManager.getRunningInstancesForUuid("notifications@cinnamon.org")[0];
      [tray._notificationState, tray._notificationsEnabled,
        applet.notifications.map(n => n.title).join(",")].join("|")' |
    sed -n 's/^ *"\(.*\)"$/\1/p'
}
# Its panel, grey, along the bottom, once it is drawn whole.
panel_drawn() { [ "$(pixels "$1" '#444444')" -gt 15000 ]; }
shoot_until_still import_root "$work/before.png" panel_drawn
# The banner is as grey as the panel: count what it added to the screen. Its
# icon is small.
panel_grey=$(pixels "$work/before.png" '#444444') panel_white=$(pixels "$work/before.png" '#FFFFFF')
# A window of a colour of its own, which covers everything, the panel too, once fullscreen.
if [ "$scenario" = fullscreen ]; then
  start_fullscreen_window "$fullscreen_colour"
  expect_x_fullscreen
  # Until the window is drawn over the screen, and still.
  shoot_until_still import_root "$work/fullscreen.png" expect_covered "$fullscreen_colour"
fi
shows_it() {
  check_screen "$1" '#444444' $((panel_grey + 15000)) 6 '#FFFFFF' $((panel_white + 200))
}
# No banner: nothing grey added to the screen but a few edges.
shows_none() {
  grey=$(pixels "$1" '#444444')
  [ "$grey" -lt $((panel_grey + 1000)) ] || fail "a banner on the screen: $grey grey pixels: $1"
}

start_watcher
case $scenario in
  delivers)
    wait_for notify_sent || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    import -window root "$work/later.png"
    shown >"$work/shown"
    stop_watcher
    expect_one_notify
    # The banner shown, with its urgency (Cinnamon's critical is 3), and none queued behind it.
    want="notify-send|$want_title|$want_body|3|0"
    got=$(sed -n 's/^ *"\(.*\)"$/\1/p' "$work/shown")
    [ "$got" = "$want" ] || fail "Cinnamon shows '$(cat "$work/shown")', not '$want'"
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  fullscreen)
    # The banner is up, by Cinnamon's record, but under the window: the
    # screen stays the window's alone for longer than a banner takes to show.
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(held)" = "2|true|" ]' || fail "Cinnamon holds '$(held)', not a banner shown"
    expect_stays 8
    import_root "$work/covered.png"
    expect_x_fullscreen
    expect_covered "$work/covered.png" "$fullscreen_colour"
    shows_none "$work/covered.png"
    shown >"$work/shown"
    # Out of fullscreen, as with the window's key for it, the banner is seen.
    leave_fullscreen
    shoot_until_shown import_root "$work/screen.png" shows_it
    stop_watcher
    expect_one_notify
    want="notify-send|$want_title|$want_body|3|0"
    got=$(sed -n 's/^ *"\(.*\)"$/\1/p' "$work/shown")
    [ "$got" = "$want" ] || fail "Cinnamon shows '$(cat "$work/shown")', not '$want'"
    shows_it "$work/screen.png"
    ;;
  dnd)
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(answered)" -ge 1 ]' || fail "Cinnamon did not answer: $(notify_calls)"
    # The alert goes to the applet's list at once, and no banner comes in the
    # time a banner takes to show.
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(held)" = "0|false|$want_title" ]' || fail "Cinnamon holds '$(held)'"
    expect_stays 8
    import_root "$work/off.png"
    shows_none "$work/off.png"
    # Notifications on again: Cinnamon takes the setting, and still shows no banner.
    gsettings set org.cinnamon.desktop.notifications display-notifications true
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(held)" = "0|true|$want_title" ]' || fail "Cinnamon holds '$(held)' with notifications on"
    expect_stays 16
    import_root "$work/on.png"
    shows_none "$work/on.png"
    [ "$(held)" = "0|true|$want_title" ] || fail "Cinnamon holds '$(held)' at the end"
    stop_watcher
    expect_one_notify
    ;;
esac
echo "passed: $scenario"
