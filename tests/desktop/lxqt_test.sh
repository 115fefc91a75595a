#!/bin/sh
# Usage: lxqt_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against LXQt's
# notification server, lxqt-notificationd, under Xvfb on a private session
# bus, with a fake battery at 10 % (umockdev). Scenario:
#   delivers    discharging: the server shows "Battery LOW" once, critical,
#               with the icon, and takes it down after 10 seconds
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools lxqt-notificationd:lxqt-notificationd
harness_start

fake_battery_for "$scenario"
private_home
make_runtime_dir

start_xvfb 800x240
start_bus
start_server lxqt-notificationd 20 lxqt-notificationd

# What it took down unseen, as QSettings writes it: one section a notification.
record=$XDG_CACHE_HOME/lxqt-notificationd/unattended.list
start_watcher
case $scenario in
  delivers)
    shoot_until "$work/screen.png" '#EFEFEF' 8000
    expect_expires 9 12  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    # The server's own record, once it has taken the notification down.
    wait_for_file "$record" || fail "lxqt-notificationd kept no record"
    entries=$(grep -c '^\[' "$record" || true)
    want="Application=notify-send|Body=$want_body|Icon=$icon|Summary=$want_title|TimeOut=10000|"
    got=$(grep -E '^(Application|Body|Icon|Summary|TimeOut)=' "$record" | sort | tr '\n' '|')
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
