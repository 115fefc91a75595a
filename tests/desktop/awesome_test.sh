#!/bin/sh
# Usage: awesome_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against awesome's
# notification library, naughty, under Xvfb on a private session bus, with a
# fake battery at 10 % (umockdev). Scenarios:
#   delivers     discharging: awesome shows "Battery LOW" once, critical, with
#                the icon, and keeps it up
#   dnd          with awesome's own configuration, notifications suspended
#                (naughty.suspend(), through awesome-client): the alert is held
#                back, off the screen, and shown once they are resumed
#   dnd-allowed  the same, with a notify_callback in rc.lua that lets critical
#                notifications ignore the suspension: the alert is shown at once
#   fullscreen   with awesome's own configuration, a fullscreen xterm focused:
#                the alert is shown above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

case $scenario in
  dnd*) need_x_tools awesome:awesome awesome-client:awesome bash:bash ;;
  fullscreen) need_x_tools awesome:awesome xterm:xterm xprop:x11-utils xwininfo:x11-utils ;;
  *) need_x_tools awesome:awesome ;;
esac
harness_start

fake_battery_for "$scenario"
private_home
# A configuration that records every notification naughty is handed: appname,
# title, text, icon and urgency. In delivers, it is naughty alone, with its own
# looks; in the others, awesome's own configuration follows.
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
if [ "$scenario" = dnd-allowed ]; then
  # What a user adds to rc.lua so that critical notifications are shown while
  # the others are suspended.
  cat >>"$work/rc.lua" <<'CONFIG'
local record = naughty.config.notify_callback
naughty.config.notify_callback = function(args)
  args = record(args)
  if args.freedesktop_hints and args.freedesktop_hints.urgency == "\2" then
    args.ignore_suspend = true
  end
  return args
end
CONFIG
fi
[ "$scenario" = delivers ] || echo 'dofile("/etc/xdg/awesome/rc.lua")' >>"$work/rc.lua"

start_xvfb 800x240
start_bus
start_server awesome 20 awesome -c "$work/rc.lua"

# Runs Lua in awesome, as a user does from a terminal, and prints its result.
awesome_eval() {
  awesome-client "$1" </dev/null 2>&1
}
# naughty's critical look: a red box with white text.
shows_it() {
  check_screen "$1" '#FF0000' 8000 200 '#FFFFFF' 150
}
# The record of the one notification.
expect_seen() {
  want="notify-send|$want_title|$want_body|$icon|2"
  [ "$(cat "$work/seen")" = "$want" ] ||
    fail "awesome was handed '$(cat "$work/seen")', not '$want' once"
}

case $scenario in
  dnd*)
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for 'awesome_eval "return 1" | grep -q "double 1"' ||
      fail "awesome-client got no answer: $(awesome_eval 'return 1')"
    awesome_eval 'require("naughty").suspend()' >/dev/null
    awesome_eval 'return require("naughty").is_suspended()' | grep -q 'boolean true' ||
      fail "notifications are not suspended:" \
        "$(awesome_eval 'return require("naughty").is_suspended()')"
    ;;
  fullscreen)
    start_fullscreen_x_window
    ;;
esac

start_watcher
case $scenario in
  delivers | dnd-allowed | fullscreen)
    shoot_until "$work/screen.png" '#FF0000' 8000
    expect_stays 8  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    expect_seen
    shows_it "$work/screen.png"
    if [ "$scenario" = fullscreen ]; then
      # Above the window, which still covers the rest of the screen.
      expect_fullscreen "$work/screen.png" 60
    fi
    ;;
  dnd)
    # Handed to naughty, which keeps it off the screen while suspended.
    wait_for_file "$work/seen" || fail "awesome was handed nothing"
    expect_off_screen '#FF0000' 1000 8  # the time it had to show up
    expect_stays 8                      # and naughty keeps it, unclosed
    awesome_eval 'require("naughty").resume()' >/dev/null
    shoot_until "$work/screen.png" '#FF0000' 8000
    stop_watcher
    expect_one_notify
    expect_seen
    shows_it "$work/screen.png"
    ;;
esac
echo "passed: $scenario"
