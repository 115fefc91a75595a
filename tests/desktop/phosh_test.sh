#!/bin/sh
# Usage: phosh_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against phosh, the
# phone shell, under its compositor phoc, headless (Wayland), on a private
# session bus, with a fake battery at 10 % (umockdev). As root, the test runs
# itself again unprivileged. Scenarios:
#   delivers    discharging, unlocked: phosh shows "Battery LOW" once, with the
#               icon, and keeps it up
#   locked      the same on the lock screen, which shows the title alone
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

shell=/usr/libexec/phosh
need_tools phoc:phoc "$shell:phosh" grim:grim setpriv:util-linux
harness_start
run_unprivileged "$0" "$@"
fake_battery Discharging

private_home
GSETTINGS_BACKEND=memory
export GSETTINGS_BACKEND
make_runtime_dir
# A phone's screen.
printf '[output:HEADLESS-1]\nmode = 360x720\n' >"$work/phoc.ini"
if [ "$scenario" = locked ]; then lock=--locked; else lock=--unlocked; fi

start_bus
# phoc starts phosh, the notification server.
start_server phoc 20 env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  phoc -C "$work/phoc.ini" -E "$shell $lock"
export_wayland_display "$work/phoc.log"

# phosh keeps no record of its own but the screen. The icon is small and
# dimmed, in the notification's header: the notification is the box around it,
# whose title is white.
dimmed='#8B2727'
check_phosh_screen() {
  [ "$(pixels "$1" "$dimmed")" -gt 0 ] || fail "no battery icon on the screen"
  at=$(convert "$1" -fuzz 10% -fill black +opaque "$dimmed" -trim -format '%X %Y' info:)
  x=${at% *} y=${at#* }
  convert "$1" -crop "330x70+$((x - 12))+$((y - 14))" +repage "${1%.png}-notification.png"
  check_screen "${1%.png}-notification.png" '#282828' 15000 4 '#FFFFFF' 200 "$dimmed"
}

start_watcher
wait_for notify_sent || true
shoot_until_shown grim "$work/screen.png" check_phosh_screen
expect_stays 8  # and a second alert has had time to show up, were there one
grim "$work/later.png"
stop_watcher
expect_one_notify
check_phosh_screen "$work/screen.png"
check_phosh_screen "$work/later.png"
echo "passed: $scenario"
