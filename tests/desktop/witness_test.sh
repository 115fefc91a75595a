#!/bin/sh
# Usage: witness_test.sh FIXTURES WORKDIR
#
# The desktop tests' witness, expect_one_notify, against dbus-monitor's record
# of one Notify call in FIXTURES: as notify-send sends it with the icon in
# app_icon (app-icon.log, recorded), and with it in the image-path hint and an
# empty app_icon (image-path.log), as newer ones do. Each case of the table
# below changes one of them, and the witness must take it or refuse it.
set -eu
fixtures=$(cd "$1" && pwd)
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/desktop.sh
. "$lib/desktop.sh"
top=$(fresh_dir "$2")
icon=$top/battery-low.png
touch "$icon"
# The icon's path as a sed replacement.
icon_text=$(printf '%s\n' "$icon" | sed 's/[\\&|]/\\&/g')

failed=0
# NAME|FIXTURE|SED SCRIPT (applied to the fixture)|takes or refuses
while IFS='|' read -r name fixture script verdict; do
  work=$top/$name
  mkdir -p "$work"
  sed -e "s|@ICON@|$icon_text|" -e "$script" "$fixtures/$fixture" >"$work/bus.log"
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
no-icon-in-app-icon|app-icon.log|s/^   string ".*battery-low.png"$/   string ""/|refuses
no-icon-in-a-hint|image-path.log|s/"image-path"/"x-icon"/|refuses
another-icon|app-icon.log|s/battery-low.png"/other.png"/|refuses
another-icon-in-the-hint|image-path.log|s/battery-low.png"/other.png"/|refuses
not-critical|image-path.log|s/byte 2/byte 1/|refuses
unanswered|app-icon.log|/^method return/,$d|refuses
another-summary|image-path.log|s/"Battery LOW"/"Battery low"/|refuses
CASES
[ "$failed" = 0 ] || exit 1
# Twice the same call is two.
work=$top/twice
mkdir -p "$work"
sed "s|@ICON@|$icon_text|" "$fixtures/image-path.log" "$fixtures/image-path.log" >"$work/bus.log"
! (expect_one_notify) >/dev/null 2>&1 || fail "the witness takes two Notify calls for one"
echo "passed: the witness"
