#!/bin/sh
# Usage: enlightenment_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against Enlightenment,
# whose notification module is its server, under Xvfb on private session and
# system buses, with a fake battery at 10 % (umockdev). Scenario:
#   delivers    discharging: Enlightenment shows "Battery LOW" once, with the
#               icon, and takes it down after 5 seconds
#   fullscreen  a fullscreen xterm focused under Enlightenment, its own window
#               manager: the popup is shown above the window, which still
#               has the focus, from its start until it is taken down (5 s)
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

need_x_tools enlightenment_start:enlightenment setsid:util-linux
case $scenario in
  fullscreen) need_commands xterm:xterm xprop:x11-utils xwininfo:x11-utils ;;
esac
harness_start

fake_battery_for "$scenario"
private_home
make_runtime_dir
# Its icon cache daemon writes its log to the temporary folder.
TMPDIR=$work/tmp
# The standard profile as it comes, not the first-start wizard.
E_CONF_PROFILE=standard
export TMPDIR E_CONF_PROFILE
mkdir -p "$TMPDIR"

start_xvfb 1024x400
start_system_bus
start_bus
# In a session of its own: its helpers outlive enlightenment_start.
start_server enlightenment 30 setsid enlightenment_start
track "-$server_pid"
# It owns the name behind its splash screen, which fades: wait for its grey
# shelf, and for the fading to end.
shoot_until "$work/desktop.png" '#404040' 5000 30
shoot_until_still import_root "$work/desktop.png"
# Its icon cache daemon leaves the session: end it too.
for shell in $(children "$server_pid" enlightenment); do
  for daemon in $(children "$shell" efreetd); do track "$daemon"; done
done

# Usage: shows_it PNG [FRAME]
# A black popup with white text. Count in the top right corner, where the
# popups show: it puts up a dialog of its own in the middle, on a machine
# without acpid. The popup is translucent: over a window of another colour,
# its black is the colour FRAME.
shows_it() {
  convert "$1" -crop 400x130+624+0 +repage "$work/corner.png"
  check_screen "$work/corner.png" "${2:-#000000}" 8000 20 '#FFFFFF' 150
}

case $scenario in
  fullscreen)
    start_fullscreen_x_window
    # Its black, at the popup's opacity, over the window's colour.
    over_window='#07112A'
    ;;
esac
start_watcher
case $scenario in
  fullscreen)
    shoot_until_shown import_root "$work/screen.png" shows_it "$over_window"
    # Still above the window in each screenshot of its first 3 s (it is taken
    # down after 5): no restacking puts it under.
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(answered)" -ge 1 ]' ||
      fail "Enlightenment answered no Notify call: $(notify_calls)"
    while fate=$(notify_fate) && [ "${fate#* }" = shown ] && [ "${fate%%.*}" -lt 3 ]; do
      shows_it "$work/screen.png" "$over_window" >/dev/null
      import_root "$work/screen.png"
    done
    expect_expires 4 7 0
    stop_watcher
    expect_one_notify
    shows_it "$work/screen.png" "$over_window"
    # The window, focused and fullscreen, covers the rest of the screen.
    expect_fullscreen "$work/screen.png" 90
    ;;
  delivers)
    # A black popup, on a dark blue desktop with some black already.
    shoot_until "$work/screen.png" '#000000' $(($(pixels "$work/desktop.png" '#000000') + 8000))
    # It fades in.
    shoot_until_shown import_root "$work/screen.png" shows_it
    # Its own record: NotificationClosed once it has taken the notification
    # down by itself, with the reason 0 where other servers give 1 (expired).
    expect_expires 4 7 0
    stop_watcher
    expect_one_notify
    shows_it "$work/screen.png"
    ;;
esac
echo "passed: $scenario"
