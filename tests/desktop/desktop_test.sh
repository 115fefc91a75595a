#!/bin/sh
# Usage: desktop_test.sh SCENARIO WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
#
# Runs the installed watcher with the real notify-send against a real
# notification server (dunst) on a private session bus under Xvfb, with a fake
# battery at 10 % (umockdev). Scenarios:
#   delivers    discharging: the server shows "Battery LOW" once, critical, with the icon
#   no-server   no server on the bus: the watcher ends with status 2
#   charging    charging: nothing reaches the server
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
scenario=$1 watcher=$2 icon=$3 preload=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "skipped: $1 (apt-get install $2)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
for tool in Xvfb:xvfb dbus-run-session:dbus-bin dbus-send:dbus-bin dunst:dunst \
    notify-send:libnotify-bin import:imagemagick convert:imagemagick; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || skip "${tool%%:*} is missing" "${tool#*:}"
done
[ -n "$preload" ] || skip "umockdev is missing" umockdev

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to 20 s for a shell condition.
wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || return 1
    sleep 0.1
  done
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A laptop as sysfs shows it: AC offline, BAT0 at 10 %.
status=Discharging
[ "$scenario" = charging ] && status=Charging
sys=$work/sys
mkdir -p "$sys/class/power_supply" "$sys/devices/AC" "$sys/devices/BAT0"
printf 'Mains\n' >"$sys/devices/AC/type"
printf '0\n' >"$sys/devices/AC/online"
for attribute in type:Battery status:$status energy_now:5000000 energy_full:50000000 \
    energy_full_design:52000000 power_now:7000000 voltage_now:11800000 \
    voltage_min_design:11100000; do
  printf '%s\n' "${attribute#*:}" >"$sys/devices/BAT0/${attribute%%:*}"
done
ln -s ../../devices/AC "$sys/class/power_supply/AC"
ln -s ../../devices/BAT0 "$sys/class/power_supply/BAT0"

# dunst runs this for every notification it shows, with
# appname, summary, body, icon and urgency as arguments.
cat >"$work/seen.sh" <<SCRIPT
#!/bin/sh
printf '%s|' "\$@" >>"$work/seen"
printf '\n' >>"$work/seen"
SCRIPT
chmod +x "$work/seen.sh"
cat >"$work/dunstrc" <<CONFIG
[global]
    font = DejaVu Sans 13
    width = 420
    height = 120
    origin = top-right
    offset = 20x20
    frame_width = 3
    padding = 12
    horizontal_padding = 12
    icon_position = left
    min_icon_size = 64
    max_icon_size = 64
    format = "<b>%s</b>\n%b"
[urgency_critical]
    background = "#2b2f36"
    foreground = "#ffffff"
    frame_color = "#f59e0b"
    timeout = 0
[record]
    summary = "*"
    script = $work/seen.sh
CONFIG

Xvfb -displayfd 3 -screen 0 800x240x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
wait_for '[ -s "$work/display" ]' || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# Everything that needs the bus runs inside one private session.
cat >"$work/session.sh" <<'SESSION'
set -eu
scenario=$1 watcher=$2 preload=$3 work=$4
dunst_pid=
if [ "$scenario" != no-server ]; then
  dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
  dunst_pid=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
      grep -q 'boolean true'; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { echo "dunst did not start" >&2; exit 1; }
    sleep 0.1
  done
fi
LD_PRELOAD=$preload UMOCKDEV_DIR=$work ASAN_OPTIONS=verify_asan_link_order=0 \
  "$watcher" >"$work/stdout" 2>"$work/stderr" &
watcher_pid=$!
case $scenario in
  delivers)
    tries=0
    until [ -s "$work/seen" ]; do
      tries=$((tries + 1))
      [ "$tries" -lt 200 ] || break
      sleep 0.1
    done
    sleep 1  # let dunst draw it
    import -window root "$work/screen.png"
    sleep 2  # and give a second alert time to show up, were there one
    ;;
  no-server)
    set +e
    wait "$watcher_pid"
    echo $? >"$work/status"
    set -e
    ;;
  charging)
    sleep 3
    ;;
esac
if [ "$scenario" != no-server ]; then
  kill -0 "$watcher_pid" && echo running >"$work/status"
  kill "$watcher_pid"
  wait "$watcher_pid" || true
fi
[ -z "$dunst_pid" ] || kill "$dunst_pid"
SESSION
dbus-run-session --config-file="$here/session.conf" -- \
  sh "$work/session.sh" "$scenario" "$watcher" "$preload" "$work" 2>"$work/session.log" ||
  fail "the session failed: $(cat "$work/session.log")"

touch "$work/seen"
case $scenario in
  delivers)
    [ "$(cat "$work/status")" = running ] || fail "the watcher did not keep running"
    want="notify-send|Battery LOW|Plug in a charger|$icon|CRITICAL|"
    [ "$(cat "$work/seen")" = "$want" ] ||
      fail "the server got '$(cat "$work/seen")', not '$want' once"
    [ -f "$icon" ] || fail "the icon $icon is not installed"
    # On screen: the notification's frame, and the red level of the battery icon.
    histogram=$(convert "$work/screen.png" -format %c histogram:info:-)
    count() { printf '%s\n' "$histogram" | awk -v c="$1" '$0 ~ c { sum += $1 } END { print sum + 0 }'; }
    frame=$(count '#F59E0B') red=$(count '#DC2626') text=$(count '#FFFFFF')
    echo "on screen: $frame frame, $red icon and $text text pixels"
    [ "$frame" -gt 1000 ] || fail "no notification on the screen"
    [ "$red" -gt 40 ] || fail "no battery icon in the notification"
    [ "$text" -gt 300 ] || fail "no text in the notification"
    ;;
  no-server)
    [ "$(cat "$work/status")" = 2 ] || fail "exit status $(cat "$work/status"), not 2"
    first=$(head -n 1 "$work/stderr")
    [ "$first" = "panic: exit status 1" ] || fail "standard error began '$first'"
    ;;
  charging)
    [ "$(cat "$work/status")" = running ] || fail "the watcher did not keep running"
    [ ! -s "$work/seen" ] || fail "the server got '$(cat "$work/seen")' while charging"
    ;;
esac
[ ! -s "$work/stdout" ] || fail "standard output: $(cat "$work/stdout")"
echo "passed: $scenario"
