#!/bin/sh
# Usage: cinnamon_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Cinnamon, whose
# shell is its own notification server, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: Cinnamon shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools cinnamon:cinnamon gsettings:libglib2.0-bin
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
# Its panel, grey, along the bottom, once it is drawn whole.
panel_drawn() { [ "$(pixels "$1" '#444444')" -gt 15000 ]; }
shoot_until_still import_root "$work/before.png" panel_drawn
# The banner is as grey as the panel: count what it added to the screen. Its
# icon is small.
panel_grey=$(pixels "$work/before.png" '#444444') panel_white=$(pixels "$work/before.png" '#FFFFFF')
shows_it() {
  check_screen "$1" '#444444' $((panel_grey + 15000)) 6 '#FFFFFF' $((panel_white + 200))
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
esac
echo "passed: $scenario"
