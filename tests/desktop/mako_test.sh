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
#   dnd         `makoctl mode -a do-not-disturb` first, with a mode in the
#               config that hides notifications (invisible=1), as mako's manual
#               gives it: the alert is held back (in makoctl's list, but nothing
#               on the screen for 8 s), then shown once `makoctl mode -r
#               do-not-disturb` ends the mode
#   dnd-allowed the same mode, with a criterion [mode=do-not-disturb
#               urgency=critical] after it that sets invisible=0: the alert is
#               shown at once
#   fullscreen  a fullscreen foot focused (sway's `fullscreen enable`): mako,
#               on its default layer (top), draws the alert under it, where
#               nothing of it shows for 8 s; it shows once the window leaves
#               fullscreen
#   fullscreen-allowed
#               the same, with layer=overlay for [urgency=critical]: the alert
#               is shown above the window at once
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_tools sway:sway mako:mako-notifier makoctl:mako-notifier jq:jq grim:grim setpriv:util-linux
case $scenario in
  fullscreen*) need_commands swaymsg:sway foot:foot ;;
esac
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
# Critical notifications above fullscreen windows.
[ "$scenario" != fullscreen-allowed ] || printf 'layer=overlay\n' >>"$work/mako.config"
# Do Not Disturb as mako's manual gives it: a mode that hides every notification.
case $scenario in
  dnd*) printf '\n[mode=do-not-disturb]\ninvisible=1\n' >>"$work/mako.config" ;;
esac
# And a criterion after it that lets critical notifications through.
[ "$scenario" != dnd-allowed ] ||
  printf '\n[mode=do-not-disturb urgency=critical]\ninvisible=0\n' >>"$work/mako.config"

# Checks mako's own record, makoctl's list in $work/shown.json: one
# notification, with these texts and icon; and that the bus carried it once.
expect_listed_once() {
  expect_one_notify
  shown=$(grep -o '"id":' "$work/shown.json" | wc -l)
  [ "$shown" -eq 1 ] || fail "mako shows $shown notifications: $(cat "$work/shown.json")"
  for pair in "app-name=notify-send" "app-icon=$icon" "summary=$want_title" "body=$want_body"; do
    grep -qF "\"${pair%%=*}\":{\"type\":\"s\",\"data\":\"${pair#*=}\"}" "$work/shown.json" ||
      fail "mako shows no ${pair%%=*} '${pair#*=}': $(cat "$work/shown.json")"
  done
}

# The frame is the one for critical notifications.
shows_it() { check_screen "$1" '#F59E0B' 2000 60 '#FFFFFF' 300; }

start_sway 800x300
start_bus
start_server mako 20 mako -c "$work/mako.config"
case $scenario in
  dnd*)
    makoctl mode -a do-not-disturb >/dev/null
    makoctl mode | grep -qx do-not-disturb || fail "mako's modes are '$(makoctl mode)'"
    ;;
  fullscreen*) start_fullscreen_sway_window ;;
esac

start_watcher
case $scenario in
  delivers)
    wait_for notify_sent || true
    shoot_until_shown grim "$work/screen.png" shows_it
    expect_stays 8  # and a second alert has had time to show up, were there one
    grim "$work/later.png"
    makoctl list >"$work/shown.json"
    stop_watcher
    expect_listed_once
    for png in screen later; do
      shows_it "$work/$png.png"
    done
    ;;
  dnd)
    expect_not_shown grim "$work/held.png" '#F59E0B' 8
    # mako holds it: in its list, while the screen shows nothing of it.
    makoctl list >"$work/shown.json"
    expect_listed_once
    makoctl mode -r do-not-disturb >/dev/null
    shoot_until_shown grim "$work/screen.png" shows_it
    stop_watcher
    shows_it "$work/screen.png"
    ;;
  dnd-allowed)
    shoot_until_shown grim "$work/screen.png" shows_it
    makoctl list >"$work/shown.json"
    stop_watcher
    expect_listed_once
    shows_it "$work/screen.png"
    ;;
  fullscreen)
    expect_not_shown grim "$work/under.png" '#F59E0B' 8
    sway_fullscreen_focused || fail "foot is no longer fullscreen with the focus"
    makoctl list >"$work/shown.json"
    stop_watcher
    expect_listed_once
    # The window still covers the whole screen.
    expect_covered "$work/under.png" "$fullscreen_colour"
    swaymsg "[app_id=$fullscreen_name] fullscreen disable" >/dev/null
    shoot_until_shown grim "$work/screen.png" shows_it
    shows_it "$work/screen.png"
    ;;
  fullscreen-allowed)
    shoot_until_shown grim "$work/screen.png" shows_it
    sway_fullscreen_focused || fail "foot is no longer fullscreen with the focus"
    makoctl list >"$work/shown.json"
    stop_watcher
    expect_listed_once
    # Above the window, which covers the rest of the screen.
    shows_it "$work/screen.png"
    expect_covered "$work/screen.png" "$fullscreen_colour" 60
    ;;
  charging)
    expect_quiet 3
    makoctl list >"$work/shown.json"
    ! grep -q '"id":' "$work/shown.json" || fail "mako shows $(cat "$work/shown.json") while charging"
    ;;
esac
echo "passed: $scenario"
