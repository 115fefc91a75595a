#!/bin/sh
# Usage: mako_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against mako under a
# headless sway (Wayland), on a private session bus, with a fake battery at
# 10 % (umockdev). sway refuses root, so as root the test runs itself again
# unprivileged. Scenarios:
#   delivers    discharging: mako shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   charging    charging: nothing reaches the server
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_tools sway:sway mako:mako-notifier makoctl:mako-notifier grim:grim setpriv:util-linux
harness_start
run_unprivileged "$0" "$@"

fake_battery_for "$scenario"

private_home
make_runtime_dir
# Critical notifications get a frame of their own, since makoctl does not tell the urgency.
cat >"$work/mako.config" <<'CONFIG'
font=DejaVu Sans 13
width=420
height=120
margin=20
padding=12
border-size=3
background-color=#2b2f36
text-color=#ffffff
border-color=#4b5563
max-icon-size=64
default-timeout=0
format=<b>%s</b>\n%b

[urgency=critical]
border-color=#f59e0b
CONFIG

# The frame is the one for critical notifications.
shows_it() { check_screen "$1" '#F59E0B' 2000 60 '#FFFFFF' 300; }

start_sway 800x300
start_bus
start_server mako 20 mako -c "$work/mako.config"

start_watcher
case $scenario in
  delivers)
    wait_for notify_sent || true
    shoot_until_shown grim "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    grim "$work/later.png"
    makoctl list >"$work/shown.json"
    stop_watcher
    expect_one_notify
    # mako's own record: one notification, with these texts and icon.
    shown=$(grep -o '"id":' "$work/shown.json" | wc -l)
    [ "$shown" -eq 1 ] || fail "mako shows $shown notifications: $(cat "$work/shown.json")"
    for pair in "app-name=notify-send" "app-icon=$icon" "summary=$want_title" "body=$want_body"; do
      grep -qF "\"${pair%%=*}\":{\"type\":\"s\",\"data\":\"${pair#*=}\"}" "$work/shown.json" ||
        fail "mako shows no ${pair%%=*} '${pair#*=}': $(cat "$work/shown.json")"
    done
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  charging)
    expect_quiet 3
    makoctl list >"$work/shown.json"
    ! grep -q '"id":' "$work/shown.json" || fail "mako shows $(cat "$work/shown.json") while charging"
    ;;
esac
echo "passed: $scenario"
