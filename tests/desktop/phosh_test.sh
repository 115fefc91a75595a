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
#   dnd         Do Not Disturb on (the quick setting in the top drawer, which
#               turns show-banners off): the alert is lost as a banner: no
#               banner shows it, also after the mode is off again (it goes to
#               the top drawer's list, which the test does not open)
#   fullscreen  as delivers, over a window that phoc made fullscreen and
#               focused: the alert is shown at once above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

shell=/usr/libexec/phosh
need_tools phoc:phoc "$shell:phosh" grim:grim setpriv:util-linux gsettings:libglib2.0-bin gjs:gjs
harness_start
run_unprivileged "$0" "$@"
fake_battery Discharging

private_home
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
GSETTINGS_BACKEND=keyfile
export GSETTINGS_BACKEND
# Do Not Disturb, as the quick setting in phosh's top drawer turns it on.
if [ "$scenario" = dnd ]; then
  gsettings set org.gnome.desktop.notifications show-banners false
  [ "$(gsettings get org.gnome.desktop.notifications show-banners)" = false ] ||
    fail "Do Not Disturb is not on: $(cat "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile")"
fi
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

# A window of a colour of its own, which covers everything once fullscreen.
if [ "$scenario" = fullscreen ]; then
  start_fullscreen_window "$fullscreen_colour"
  # Until it is drawn and still; phosh keeps its top bar and home bar above it.
  shoot_until_still grim "$work/fullscreen.png" expect_covered "$fullscreen_colour" 85
fi

start_watcher
case $scenario in
  delivers | locked | fullscreen)
    wait_for notify_sent || true
    shoot_until_shown grim "$work/screen.png" check_phosh_screen
    expect_stays 8  # and a second alert has had time to show up, were there one
    grim "$work/later.png"
    stop_watcher
    expect_one_notify
    check_phosh_screen "$work/screen.png"
    check_phosh_screen "$work/later.png"
    ;;
  dnd)
    # No banner, with its icon, in longer than a banner takes to show.
    # shellcheck disable=SC2016 # expanded by wait_for at each try
    wait_for '[ "$(answered)" -ge 1 ]' || fail "phosh did not answer: $(notify_calls)"
    expect_stays 8
    grim "$work/dnd.png"
    [ "$(pixels "$work/dnd.png" "$dimmed")" -eq 0 ] || fail "phosh shows the alert: $work/dnd.png"
    # Nor once Do Not Disturb is off again.
    gsettings set org.gnome.desktop.notifications show-banners true
    expect_stays 16
    grim "$work/after.png"
    [ "$(pixels "$work/after.png" "$dimmed")" -eq 0 ] || fail "phosh shows the alert: $work/after.png"
    stop_watcher
    expect_one_notify
    ;;
esac
echo "passed: $scenario"
