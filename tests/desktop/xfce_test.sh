#!/bin/sh
# Usage: xfce_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Xfce's
# notification server, xfce4-notifyd, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: xfce4-notifyd shows "Battery LOW" once, with the
#               icon, and keeps it up
#   charging    charging: nothing reaches the server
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
need_x_tools "${notifyd:-xfce4-notifyd}:xfce4-notifyd" "${xfconfd:-xfconfd}:xfconf" \
  xfconf-query:xfconf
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
start_server xfce4-notifyd 20 "$notifyd"

# The default look: a white box with dark grey text.
shows_it() { check_screen "$1" '#FFFFFF' 8000 40 '#2E3436' 150; }

log=$XDG_CACHE_HOME/xfce4/notifyd/log
start_watcher
case $scenario in
  delivers)
    wait_for notify_sent || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    import_root "$work/later.png"
    stop_watcher
    expect_one_notify
    # The server's own log: one entry, with these texts and icon (it keeps no urgency).
    want="app_name=notify-send|summary=$want_title|body=$want_body|app_icon=$icon|"
    got=$(grep -E '^(\[|app_name=|summary=|body=|app_icon=)' "$log" | grep -v '^\[' | tr '\n' '|')
    entries=$(grep -c '^\[' "$log" 2>/dev/null || true)
    if [ "$entries" -ne 1 ] || [ "$got" != "$want" ]; then
      fail "xfce4-notifyd logged $entries entries, '$got', not '$want' once"
    fi
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  charging)
    expect_quiet 3
    [ ! -s "$log" ] || fail "xfce4-notifyd logged, while charging: $(cat "$log")"
    ;;
esac
echo "passed: $scenario"
