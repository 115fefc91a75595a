#!/bin/sh
# Usage: plasma_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against KDE Plasma's
# notification server, plasmashell (with kactivitymanagerd), under Xvfb on a
# private session bus, with a fake battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: Plasma shows "Battery LOW" once, critical, with the
#               icon, and keeps it up
#   dnd         Do Not Disturb on (what the switch of its Notifications applet
#               writes: plasmanotifyrc's Until, a year on), with its default
#               "Critical notifications: Show in Do Not Disturb mode": a normal
#               notification is kept off the screen, the alert is shown at once
#   dnd-held    the same with that box unchecked: the alert is held back, and
#               shown once the mode is switched off
#   fullscreen  under Plasma's window manager, kwin_x11, a fullscreen xterm
#               focused: the alert is shown above it
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
harness_for "$2" "$3" "$4" "$5"

activities=$(first_existing /usr/lib/*/libexec/kactivitymanagerd || true)
case $scenario in
  fullscreen) set -- kwin_x11:kwin-x11 xterm:xterm xprop:x11-utils xwininfo:x11-utils ;;
  *) set -- ;;
esac
need_x_tools plasmashell:plasma-desktop "${activities:-kactivitymanagerd}:kactivitymanagerd" gjs:gjs "$@"
harness_start
fake_battery_for "$scenario"

private_home
make_runtime_dir

case $scenario in
  dnd*)
    # What its applet's Do Not Disturb switch writes: the mode until a year on.
    kwriteconfig5 --file plasmanotifyrc --group DoNotDisturb --key Until \
      "$(date -d 'next year' +%Y,%-m,%-d,%-H,%-M,%-S)"
    ;;
esac
if [ "$scenario" = dnd-held ]; then
  # System Settings, Notifications: "Critical notifications: Show in Do Not
  # Disturb mode" unchecked.
  kwriteconfig5 --file plasmanotifyrc --group Notifications --key CriticalInDndMode false
fi

start_xvfb 800x600
start_bus
"$activities" >"$work/activities.log" 2>&1 &
track $!
wait_for 'has_owner org.kde.ActivityManager' ||
  fail "kactivitymanagerd did not start: $(cat "$work/activities.log")"
if [ "$scenario" = fullscreen ]; then
  # Plasma's window manager, as its session starts it, first.
  kwin_x11 >"$work/kwin.log" 2>&1 &
  track $!
fi
start_server plasmashell 20 plasmashell --no-respawn
# Plasma's own record: what it hands a watcher of its notifications.
gjs "$here/plasma-watcher.js" "$work/shown" >"$work/plasma-watcher.log" 2>&1 &
track $!
# shellcheck disable=SC2016 # expanded by wait_for at each try
wait_for '[ -f "$work/shown" ]' || fail "the watcher did not register: $(cat "$work/plasma-watcher.log")"
# Its desktop drawn: more of the screen than its half is not black.
drawn() {
  [ "$(pixels "$1" '#000000')" -lt "$(identify -format '%[fx:w*h/2]' "$1")" ]
}
shoot_until_still import_root "$work/desktop.png" drawn

stays=8
if [ "$scenario" = dnd ] || [ "$scenario" = dnd-held ]; then
  # The mode is on: a notification of normal urgency, light grey as the
  # panel, is not shown.
  send_control
  expect_off_screen '#EFF0F1' $(($(pixels "$work/desktop.png" '#EFF0F1') + 5000)) 5
  stays=$(after_control 8)
fi
if [ "$scenario" = fullscreen ]; then
  start_fullscreen_x_window
fi
start_watcher
# Plasma marks critical notifications with an orange stripe down their left
# side. Its text is dark grey, as is some of the wallpaper: look for the text
# only right of the stripe, as wide as a notification.
check_plasma_screen() {
  [ "$(pixels "$1" '#F67400')" -gt 0 ] || fail "no critical notification on the screen"
  stripe=$(convert "$1" -fill black +opaque '#F67400' -trim -format %wx%h+%X+%Y info:)
  height=${stripe#*x} height=${height%%+*} at=${stripe#*+}
  convert "$1" -crop "330x$height+$at" +repage "${1%.png}-notification.png"
  check_screen "${1%.png}-notification.png" '#F67400' 100 20 '#232629' 150
}
case $scenario in
  dnd-held)
    # Kept off the screen, orange stripe and all, while the mode is on.
    wait_for_file "$work/shown" || true
    expect_off_screen '#F67400' 0 8
    expect_stays "$stays"
    # The switch off, as the applet saves it: the key removed, and KConfig's
    # signal that it changed, which plasmashell watches. The alert comes up.
    kwriteconfig5 --file plasmanotifyrc --group DoNotDisturb --key Until --delete
    gjs -c 'const { Gio, GLib } = imports.gi;
      const changed = { DoNotDisturb: [new TextEncoder().encode("Until")] };
      Gio.DBus.session.emit_signal(null, "/plasmanotifyrc", "org.kde.kconfig.notify",
        "ConfigChanged", new GLib.Variant("(a{saay})", [changed]));
      Gio.DBus.session.flush_sync(null);'
    shoot_until_shown import_root "$work/screen.png" check_plasma_screen
    stop_watcher
    expect_control_then_notify 0
    check_plasma_screen "$work/screen.png"
    ;;
  delivers | dnd | fullscreen)
    wait_for_file "$work/shown" || true
    shoot_until_shown import_root "$work/screen.png" check_plasma_screen
    expect_stays "$stays"  # and a second alert has had time to show up, were there one
    import -window root "$work/later.png"
    stop_watcher
    shown="notify-send|$want_title|$want_body|2"
    if [ "$scenario" = dnd ]; then
      expect_control_then_notify 0
      # Plasma hands its watchers every notification, shown or not.
      shown=$(printf 'control|Not now|Held back|1\n%s' "$shown")
    else
      expect_one_notify
    fi
    [ "$(cat "$work/shown")" = "$shown" ] ||
      fail "Plasma's watcher was handed '$(cat "$work/shown")', not '$shown'"
    check_plasma_screen "$work/screen.png"
    check_plasma_screen "$work/later.png"
    if [ "$scenario" = fullscreen ]; then
      expect_fullscreen "$work/screen.png" 60
    fi
    ;;
esac
echo "passed: $scenario"
