#!/bin/sh
# Usage: witness_test.sh FIXTURES WORKDIR
#
# The desktop tests' reading of their witness's log, against two recordings in
# FIXTURES of busctl's JSON lines for a private bus with dunst on it: the
# watcher's notify-send, which gives the icon in app_icon, its alert answered
# and expired (app-icon.log); and the same call with the icon in the
# image-path hint and an empty app_icon, as newer notify-send sends it, then
# closed by CloseNotification (image-path.log). Each case of the tables below
# changes one of them: expect_one_notify must take it or refuse it, and
# notify_fate must tell when and why the alert was closed. The icon's path has
# quotes, a backslash and spaces, which the JSON escapes.
set -eu
fixtures=$(cd "$1" && pwd)
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
top=$(fresh_dir "$2")
mkdir "$top/an \"odd\" \\ folder"
icon="$top/an \"odd\" \\ folder/battery-low.png"
touch "$icon"
# The icon's path as a JSON string's text, as a sed replacement.
icon_text=$(printf '%s\n' "$icon" | sed -e 's/[\\"]/\\&/g' -e 's/[\\&|]/\\&/g')

# Usage: bus_log NAME FIXTURE SCRIPT
# Makes $top/NAME/bus.log from FIXTURE changed by the sed SCRIPT, then with
# the icon's path for @ICON@.
bus_log() {
  work=$top/$1
  mkdir -p "$work"
  sed -e "$3" "$fixtures/$2" | sed "s|@ICON@|$icon_text|" >"$work/bus.log"
}

failed=0
# NAME|FIXTURE|SED SCRIPT (applied to the fixture)|takes or refuses
while IFS='|' read -r name fixture script verdict; do
  bus_log "$name" "$fixture" "$script"
  if (expect_one_notify) >"$work/witness.out" 2>&1; then got=takes; else got=refuses; fi
  if [ "$got" = "$verdict" ]; then
    echo "ok: $name: $got"
  else
    echo "FAIL: $name: the witness $got it: $(cat "$work/witness.out") $(notify_calls)" >&2
    failed=1
  fi
done <<'CASES'
icon-in-app-icon|app-icon.log||takes
icon-in-image-path|image-path.log||takes
icon-in-image_path|image-path.log|s/"image-path"/"image_path"/|takes
no-icon-in-app-icon|app-icon.log|s/,"@ICON@",/,"",/|refuses
no-icon-in-a-hint|image-path.log|s/"image-path"/"x-icon"/|refuses
another-icon|app-icon.log|s/"@ICON@"/"other.png"/|refuses
another-icon-in-the-hint|image-path.log|s/"@ICON@"/"other.png"/|refuses
not-critical|image-path.log|s/"urgency":{"type":"y","data":2}/"urgency":{"type":"y","data":1}/|refuses
urgency-not-a-byte|app-icon.log|s/"urgency":{"type":"y"/"urgency":{"type":"u"/|refuses
unanswered|app-icon.log|/"reply_cookie":9,.*"destination":":1.5"/d|refuses
to-a-name-not-the-server|app-icon.log|/"member":"Notify"/s/"destination":":1.3"/"destination":":1.9"/|refuses
another-summary|image-path.log|s/"Battery LOW"/"Battery low"/|refuses
CASES

# NAME|FIXTURE|SED SCRIPT|what notify_fate says: seconds and reason, or shown
while IFS='|' read -r name fixture script want; do
  bus_log "fate-$name" "$fixture" "$script"
  got=$(notify_fate) || got="no call"
  case $want in shown) got=${got#* } ;; esac
  if [ "$got" = "$want" ]; then
    echo "ok: fate-$name: $got"
  else
    echo "FAIL: fate-$name: notify_fate says '$got', not '$want'" >&2
    failed=1
  fi
done <<'CASES'
expired|app-icon.log||2.0 1
closed-by-a-call|image-path.log||0.0 3
another-id-closed|app-icon.log|/"member":"NotificationClosed"/s/"data":\[2,1\]/"data":[7,1]/|shown
not-closed|app-icon.log|/"member":"NotificationClosed"/d|shown
CASES
[ "$failed" = 0 ] || exit 1

# Twice the same call is two.
bus_log twice image-path.log ''
cat "$work/bus.log" "$work/bus.log" >"$work/twice.log" && mv "$work/twice.log" "$work/bus.log"
! (expect_one_notify) >/dev/null 2>&1 || fail "the witness takes two Notify calls for one"
echo "passed: the witness"
