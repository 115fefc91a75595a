#!/bin/sh
# Usage: notify-osd_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against notify-osd,
# under Xvfb with a compositing manager (it draws translucent bubbles), on a
# private session bus, with a fake battery at 10 % (umockdev). It has no Do
# Not Disturb of its own (its settings are where its bubbles go). Scenarios:
#   delivers    discharging: notify-osd shows "Battery LOW" once, with the
#               icon, and takes it down after about 10 seconds
#   fullscreen  a fullscreen xterm focused under openbox: notify-osd shows the
#               alert above it at once
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

# It lives in the architecture's library folder.
daemon=$(first_existing /usr/lib/*/notify-osd || true)
need_x_tools "${daemon:-notify-osd}:notify-osd" xcompmgr:xcompmgr
[ "$scenario" != fullscreen ] || need_commands openbox:openbox xterm:xterm xprop:x11-utils
harness_start

fake_battery_for "$scenario"
private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND

start_xvfb 800x300
start_bus
xcompmgr >"$work/xcompmgr.log" 2>&1 &
track $!
# LOG=1: it logs every bubble to $XDG_CACHE_HOME/notify-osd.log.
LOG=1
export LOG
start_server notify-osd 20 "$daemon"
if [ "$scenario" = fullscreen ]; then
  start_x_window_manager openbox openbox
  start_fullscreen_x_window
fi

log=$XDG_CACHE_HOME/notify-osd.log
# Its own log: one bubble, with these texts (it keeps neither icon nor urgency).
expect_logged_once() {
  got=$(sed 's/^\[[^,]*, /[/' "$log" | tr '\n' '|')
  want="[notify-send ] $want_title|$want_body||"
  [ "$got" = "$want" ] || fail "notify-osd logged '$got', not '$want' once"
}
# A dark grey bubble with white text.
shows_it() { check_screen "$1" '#1E1E1E' 8000 20 '#FFFFFF' 150; }
start_watcher
case $scenario in
  delivers)
    # It fades the bubble in: look once it is up.
    shoot_until "$work/screen.png" '#1E1E1E' 8000
    expect_expires 9 14  # and a second alert has had time to show up, were there one
    stop_watcher
    expect_one_notify
    expect_logged_once
    shows_it "$work/screen.png"
    ;;
  fullscreen)
    shoot_until_shown import_root "$work/screen.png" shows_it
    stop_watcher
    expect_one_notify
    expect_logged_once
    # Above the window, still fullscreen and focused, which covers the rest.
    shows_it "$work/screen.png"
    expect_fullscreen "$work/screen.png" 60
    ;;
esac
echo "passed: $scenario"
