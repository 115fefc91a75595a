#!/bin/sh
# Usage: budgie_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Budgie's
# notification server, budgie-daemon, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: Budgie shows "Battery LOW" once, critical, and
#               takes it down after 6 s; it shows an envelope, not the icon
#   fullscreen  as delivers, over a window that Budgie's window manager,
#               budgie-wm, made fullscreen and active: the alert is shown at
#               once above it
#   dnd         Do Not Disturb on (the button of Raven's notifications, which
#               calls the Dispatcher's ToggleDoNotDisturb): the alert is lost:
#               Budgie closes it as expired at once, with no popup, also after
#               the mode is off again
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools budgie-daemon:budgie-core budgie-wm:budgie-core gjs:gjs xprop:x11-utils
harness_start
fake_battery_for "$scenario"

private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND
make_runtime_dir

start_xvfb 800x600
start_bus
if [ "$scenario" = fullscreen ]; then
  # Budgie's window manager, for a fullscreen window.
  budgie-wm --x11 >"$work/budgie-wm.log" 2>&1 &
  track $!
  wait_for_x_wm "$work/budgie-wm.log"
fi
start_server budgie-daemon 20 budgie-daemon

# Budgie's Dispatcher, which its panel's Raven talks to.
dispatcher() {
  dbus-send --session --print-reply=literal --dest=org.budgie_desktop.Notifications \
    /org/budgie_desktop/Notifications "org.buddiesofbudgie.budgie.Dispatcher.$1"
}
if [ "$scenario" = dnd ]; then
  # Do Not Disturb, as the button of Raven's notifications turns it on, once
  # the Dispatcher is there (after the notification name).
  wait_for 'dispatcher GetDoNotDisturb >/dev/null 2>&1' || fail "Budgie has no Dispatcher"
  dispatcher ToggleDoNotDisturb >/dev/null
  dispatcher GetDoNotDisturb | grep -q 'boolean true' || fail "Do Not Disturb is off: $(dispatcher GetDoNotDisturb)"
fi

# Budgie's own record: the NotificationAdded signal it sends its panel, with
# the arguments of the Notify call, as the witness saw it; one line for each:
# app name, icon, title, body and urgency.
added() {
  awk "$witness_awk"'
    /"member":"NotificationAdded"/ {
      json_read($0)
      if (j["interface"] != "org.buddiesofbudgie.budgie.Dispatcher") next
      split(notification(), n, "\t")
      print n[1] "|" n[2] "|" n[4] "|" n[5] "|" n[6]
    }' "$work/bus.log"
}

# Budgie's dark popup, with the title in white and an envelope in white where
# the icon would be.
shows_it() { check_screen "$1" '#252A35' 15000 -1 '#FFFFFF' 300; }

# A window of a colour of its own, which covers everything once fullscreen.
if [ "$scenario" = fullscreen ]; then
  start_fullscreen_window "$fullscreen_colour"
  expect_x_fullscreen
  # Until the window is drawn over the screen, and still.
  shoot_until_still import_root "$work/fullscreen.png" expect_covered "$fullscreen_colour"
fi

start_watcher
case $scenario in
  delivers | fullscreen)
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ -n "$(added)" ]' || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_expires 5 8
    [ "$scenario" != fullscreen ] || expect_x_fullscreen
    stop_watcher
    expect_one_notify
    want="notify-send|$icon|$want_title|$want_body|2"
    [ "$(added)" = "$want" ] || fail "Budgie showed '$(added)', not '$want' once"
    shows_it "$work/screen.png"
    # The envelope: none of the icon's red.
    [ "$(pixels "$work/screen.png" '#DC2626')" -eq 0 ] || fail "Budgie shows the icon now"
    ;;
  dnd)
    # Budgie takes the alert for Raven's list and closes it as expired at
    # once, with no popup in the time a popup takes to show.
    wait_for notify_sent || fail "no Notify call on the bus"
    expect_expires 0 1
    expect_stays_closed() {
      sleep "$1"
      import_root "$work/$2.png"
      [ "$(pixels "$work/$2.png" '#252A35')" -lt 1000 ] || fail "Budgie shows a popup: $work/$2.png"
    }
    expect_stays_closed 8 dnd
    # Nor once Do Not Disturb is off again.
    dispatcher ToggleDoNotDisturb >/dev/null
    dispatcher GetDoNotDisturb | grep -q 'boolean false' || fail "Do Not Disturb is on: $(dispatcher GetDoNotDisturb)"
    expect_stays_closed 8 after
    stop_watcher
    expect_one_notify
    want="notify-send|$icon|$want_title|$want_body|2"
    [ "$(added)" = "$want" ] || fail "Budgie took '$(added)', not '$want' once"
    ;;
esac
echo "passed: $scenario"
