#!/bin/sh
# Usage: budgie_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Budgie's
# notification server, budgie-daemon, under Xvfb on a private session bus,
# with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: Budgie shows "Battery LOW" once, critical, and
#               takes it down after 6 s; it shows an envelope, not the icon
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools budgie-daemon:budgie-core
harness_start
fake_battery_for "$scenario"

private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND
make_runtime_dir

start_xvfb 800x600
start_bus
start_server budgie-daemon 20 budgie-daemon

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

start_watcher
case $scenario in
  delivers)
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ -n "$(added)" ]' || true
    shoot_until_shown import_root "$work/screen.png" shows_it
    expect_expires 5 8
    stop_watcher
    expect_one_notify
    want="notify-send|$icon|$want_title|$want_body|2"
    [ "$(added)" = "$want" ] || fail "Budgie showed '$(added)', not '$want' once"
    shows_it "$work/screen.png"
    # The envelope: none of the icon's red.
    [ "$(pixels "$work/screen.png" '#DC2626')" -eq 0 ] || fail "Budgie shows the icon now"
    ;;
esac
echo "passed: $scenario"
