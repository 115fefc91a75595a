#!/bin/sh
# Usage: awesome_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against awesome's
# notification library, naughty, under Xvfb on a private session bus, with a
# fake battery at 10 % (umockdev). Scenario:
#   delivers    discharging: awesome shows "Battery LOW" once, critical, with
#               the icon, and keeps it up
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools awesome:awesome
harness_start

fake_battery_for "$scenario"
private_home
# A configuration of naughty alone, with its own looks, that records every
# notification it is handed: appname, title, text, icon and urgency.
cat >"$work/rc.lua" <<'CONFIG'
local naughty = require("naughty")
naughty.config.notify_callback = function(args)
  local hints = args.freedesktop_hints or {}
  local seen = io.open(os.getenv("HOME") .. "/seen", "a")
  seen:write(table.concat({args.appname or "", args.title or "", args.text or "", args.icon or "",
    tostring(hints.urgency and string.byte(hints.urgency))}, "|"), "\n")
  seen:close()
  return args
end
CONFIG

start_xvfb 800x240
start_bus
start_server awesome 20 awesome -c "$work/rc.lua"

start_watcher
case $scenario in
  delivers)
    shoot_until "$work/screen.png" '#FF0000' 8000
    expect_stays 8  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    want="notify-send|$want_title|$want_body|$icon|2"
    [ "$(cat "$work/seen")" = "$want" ] ||
      fail "awesome was handed '$(cat "$work/seen")', not '$want' once"
    # naughty's critical look: a red box with white text.
    check_screen "$work/screen.png" '#FF0000' 8000 200 '#FFFFFF' 150
    ;;
esac
echo "passed: $scenario"
