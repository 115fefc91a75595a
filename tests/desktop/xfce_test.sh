#!/bin/sh
# Usage: xfce_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Xfce's
# notification server, xfce4-notifyd, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: xfce4-notifyd shows "Battery LOW" once, with the
#               icon, and keeps it up
#   charging    charging: nothing reaches the server
#   dnd         Do Not Disturb on (xfconf's /do-not-disturb, the switch of its
#               settings and panel plugin): a normal notification is kept off
#               the screen, the alert is shown at once
#   fullscreen  under Xfce's window manager, xfwm4, a fullscreen xterm focused:
#               the alert is shown above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

# Both live in the architecture's library folder.
xfconfd=$(first_existing /usr/lib/*/xfce4/xfconf/xfconfd || true)
notifyd=$(first_existing /usr/lib/*/xfce4/notifyd/xfce4-notifyd || true)
case $scenario in
  fullscreen) set -- xfwm4:xfwm4 xterm:xterm xprop:x11-utils xwininfo:x11-utils ;;
  *) set -- ;;
esac
need_x_tools "${notifyd:-xfce4-notifyd}:xfce4-notifyd" "${xfconfd:-xfconfd}:xfconf" \
  xfconf-query:xfconf "$@"
harness_start

fake_battery_for "$scenario"

private_home

start_xvfb 800x240
start_bus
"$xfconfd" >"$work/xfconfd.log" 2>&1 &
track $!
wait_for 'has_owner org.xfce.Xfconf' || fail "xfconfd did not start: $(cat "$work/xfconfd.log")"
# Keep a log of every notification, from every application.
for setting in notification-log:bool:true log-level:uint:1 log-level-apps:uint:0; do
  value=${setting#*:}
  xfconf-query -c xfce4-notifyd -p "/${setting%%:*}" -n -t "${value%%:*}" -s "${value#*:}"
done
if [ "$scenario" = dnd ]; then
  xfconf-query -c xfce4-notifyd -p /do-not-disturb -n -t bool -s true
fi
start_server xfce4-notifyd 20 "$notifyd"

# The default look: a white box with dark grey text.
shows_it() { check_screen "$1" '#FFFFFF' 8000 40 '#2E3436' 150; }

log=$XDG_CACHE_HOME/xfce4/notifyd/log
# Usage: expect_logged ENTRIES FIELDS
# Checks the server's log: ENTRIES entries, the last the watcher's, with its
# app name, texts and icon (it keeps no urgency), or with those of its FIELDS
# (names parted by "|") alone.
expect_logged() {
  want=$(printf 'app_name=notify-send\nsummary=%s\nbody=%s\napp_icon=%s\n' \
    "$want_title" "$want_body" "$icon" | grep -E "^($2)=" | tr '\n' '|')
  got=$(awk -v fields="|$2|" '/^\[/ { last = "" }
    { split($0, pair, "=") } index(fields, "|" pair[1] "|") { last = last $0 "|" }
    END { print last }' "$log")
  logged=$(grep -c '^\[' "$log" 2>/dev/null || true)
  if [ "$logged" -ne "$1" ] || [ "$got" != "$want" ]; then
    fail "xfce4-notifyd logged $logged entries, the last '$got', not $1 with '$want' last"
  fi
}
case $scenario in
  dnd)
    # The mode is on: a notification of normal urgency is logged, not shown.
    send_control
    wait_for_file "$log" || fail "xfce4-notifyd logged nothing"
    expect_off_screen '#FFFFFF' 1000 5
    ;;
  fullscreen)
    xfwm4 --compositor=off >"$work/xfwm4.log" 2>&1 &
    track $!
    start_fullscreen_x_window
    ;;
esac
stays=8
[ "$scenario" != dnd ] || stays=$(after_control 8)
start_watcher
case $scenario in
  delivers | dnd | fullscreen)
    wait_for notify_sent || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_stays "$stays"  # and a second alert has had time to show up, were there one
    import_root "$work/later.png"
    stop_watcher
    if [ "$scenario" = dnd ]; then
      expect_control_then_notify 0
      # It logs another app name than the one sent, in this mode (the
      # control's is right): the rest of the entry counts.
      expect_logged 2 'summary|body|app_icon'
    else
      expect_one_notify
      expect_logged 1 'app_name|summary|body|app_icon'
    fi
    for png in screen later; do
      shows_it "$work/$png.png"
      [ "$scenario" != fullscreen ] || expect_fullscreen "$work/$png.png" 60
    done
    ;;
  charging)
    expect_quiet 3
    [ ! -s "$log" ] || fail "xfce4-notifyd logged, while charging: $(cat "$log")"
    ;;
esac
echo "passed: $scenario"
