#!/bin/sh
# Usage: lxqt_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against LXQt's
# notification server, lxqt-notificationd, under Xvfb on a private session
# bus, with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: the server shows "Battery LOW" once, critical,
#               with the icon, and takes it down after 10 seconds
#   dnd         "Do Not Disturb" on (its checkbox in LXQt's Notifications
#               settings, doNotDisturb in notifications.conf): a normal
#               notification is kept off the screen, and so is the alert: it
#               goes into the list of unattended notifications at once, and
#               is not shown once the mode is off either (lost), when the next
#               notification is a popup for its 10 s
#   fullscreen  under xfwm4, the window manager of Debian's LXQt, a fullscreen
#               xterm focused: the alert is shown above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

case $scenario in
  fullscreen) set -- xfwm4:xfwm4 xterm:xterm xprop:x11-utils xwininfo:x11-utils ;;
  *) set -- ;;
esac
need_x_tools lxqt-notificationd:lxqt-notificationd "$@"
harness_start

fake_battery_for "$scenario"
private_home
make_runtime_dir

if [ "$scenario" = dnd ]; then
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  printf '[General]\ndoNotDisturb=true\n' >"$XDG_CONFIG_HOME/lxqt/notifications.conf"
fi

start_xvfb 800x240
start_bus
start_server lxqt-notificationd 20 lxqt-notificationd

# What it took down unseen, as QSettings writes it: one section a notification.
record=$XDG_CACHE_HOME/lxqt-notificationd/unattended.list
# Its KEY=VALUE lines, each value as it was given: QSettings puts quotes round
# one with a comma and the like in it (a path with ", " here), and a backslash
# before each quote and backslash inside them.
record_values() {
  sed -E '/^[A-Za-z]+="/ { s/^([A-Za-z]+)="(.*)"$/\1=\2/; s/\\(["\\])/\1/g; }' "$record"
}
case $scenario in
  dnd)
    send_control
    expect_off_screen '#EFEFEF' 1000 5
    ;;
  fullscreen)
    # The window manager that Debian's LXQt comes with.
    xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1 &
    track $!
    start_fullscreen_x_window
    ;;
esac
start_watcher
case $scenario in
  fullscreen)
    shoot_until "$work/screen.png" '#EFEFEF' 8000
    expect_expires 9 12
    stop_watcher
    expect_one_notify
    check_screen "$work/screen.png" '#EFEFEF' 8000 20 '#000000' 150
    expect_fullscreen "$work/screen.png" 60
    ;;
  dnd)
    # Taken into its list of unattended notifications at once, unseen.
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for 'grep -q "^Summary=$want_title" "$record" 2>/dev/null' ||
      fail "lxqt-notificationd did not take the alert: $(cat "$work/lxqt-notificationd.log")"
    expect_off_screen '#EFEFEF' 1000 8
    # The checkbox off, which replaces the file. The server takes the change
    # a moment later: then a notification is a popup, recorded when it is
    # taken down after its 10 s, not at once as in the mode (a notification
    # sent before is sent again). All the while, the alert is not shown.
    printf '[General]\ndoNotDisturb=false\n' >"$work/notifications.conf"
    mv "$work/notifications.conf" "$XDG_CONFIG_HOME/lxqt/notifications.conf"
    sent=0 up=0
    while [ "$up" -lt 9 ]; do
      [ "$sent" -lt 5 ] ||
        fail "Do Not Disturb did not end: every notification was recorded at once"
      records=$(grep -c '^\[' "$record")
      send_control
      sent=$((sent + 1)) sent_at=$(date +%s)
      while [ "$(grep -c '^\[' "$record")" -eq "$records" ]; do
        [ $(($(date +%s) - sent_at)) -lt 20 ] || fail "lxqt-notificationd recorded nothing more"
        import_root "$work/after.png"
        [ "$(pixels "$work/after.png" '#DC2626')" -le 20 ] ||
          fail "the alert was shown: $work/after.png"
        sleep 0.2
      done
      up=$(($(date +%s) - sent_at))
    done
    echo "the mode off: a notification came down after $up s, the alert not shown"
    stop_watcher
    expect_control_then_notify "$sent"
    # Its record: the control, then the alert, taken in unseen (the one
    # shown is recorded once it is taken down).
    got=$(grep '^Summary=' "$record" | head -n 2 | tr '\n' '|')
    [ "$got" = "Summary=Not now|Summary=$want_title|" ] ||
      fail "lxqt-notificationd recorded '$got' first, not the control and the alert"
    ;;
  delivers)
    shoot_until "$work/screen.png" '#EFEFEF' 8000
    expect_expires 9 12  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    # The server's own record, once it has taken the notification down.
    wait_for_file "$record" || fail "lxqt-notificationd kept no record"
    entries=$(grep -c '^\[' "$record" || true)
    want="Application=notify-send|Body=$want_body|Icon=$icon|Summary=$want_title|TimeOut=10000|"
    got=$(record_values | grep -E '^(Application|Body|Icon|Summary|TimeOut)=' | sort | tr '\n' '|')
    if [ "$entries" -ne 1 ] || [ "$got" != "$want" ]; then
      fail "lxqt-notificationd recorded $entries entries, '$got', not '$want' once"
    fi
    # Its hints, a serialised map: "urgency" (in UTF-16) and the byte 2.
    grep -qF 'u\0r\0g\0\x65\0n\0\x63\0y\0\0\0\x86\x2\0' "$record" ||
      fail "lxqt-notificationd recorded no critical urgency: $(grep '^Hints=' "$record")"
    # A light grey box with black text, on the black screen.
    convert "$work/screen.png" -trim +repage "$work/notification.png"
    check_screen "$work/notification.png" '#EFEFEF' 8000 20 '#000000' 150
    ;;
esac
echo "passed: $scenario"
