#!/bin/sh
# Usage: run_test.sh SOURCE_DIR WATCHER UMOCKDEV_PRELOAD WORKDIR
#
# Runs scripts/run.sh from a copy of its scripts in WORKDIR, with the installed
# watcher in place of its build (a cmake that only notes its arguments), under
# umockdev: without a battery its first line says so and names scripts/try.sh;
# with one, that the watcher is watching.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
source=$1 watcher=$2 preload=$3 work=$4
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
# shellcheck source=setup/packages.sh
. "$source/setup/packages.sh"
# shellcheck source=tests/lib/fake_power_supply.sh
. "$lib/fake_power_supply.sh"

[ -n "$preload" ] || skip "umockdev is missing" umockdev
missing=$(missing_packages cmake g++ ninja-build libnotify-bin | tr '\n' ' ')
[ -z "$missing" ] || skip "run.sh needs ${missing% }" "$missing"

work=$(fresh_dir "$work")
tree=$work/tree
checks=$tree/build/local/root/libexec/battery-watch
mkdir -p "$tree/scripts" "$tree/setup" "$tree/build/local/root/bin" "$checks" "$work/bin"
cp "$source/scripts/run.sh" "$tree/scripts/"
cp "$source/setup/packages.sh" "$tree/setup/"
ln -s "$watcher" "$tree/build/local/root/bin/battery-watch"
ln -s "$(dirname "$watcher")/../libexec/battery-watch/has-battery" "$checks/has-battery"
printf '#!/bin/sh\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

# first_line CASE DIR [CONDITION]: the first line that run.sh says with DIR/sys
# as /sys, once it has said one and CONDITION (as wait_for takes it) holds, or
# after 20 s.
first_line() {
  with_fake_sys "$2" exec env PATH="$work/bin:$PATH" "$tree/scripts/run.sh" >"$work/$1.out" 2>"$work/$1.err" &
  run=$!
  # shellcheck disable=SC2034 # the condition that wait_for expands reads it
  said=$work/$1.err
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for 'grep -q "^" "$said" && '"${3:-:}" || true
  kill "$run" 2>/dev/null || true
  wait "$run" || true
  head -n 1 "$work/$1.err"
}

# A mouse's battery is not the machine's.
fake_mains "$work/none/sys"
fake_mouse "$work/none/sys"
# shellcheck disable=SC2016 # expanded by wait_for at each try
got=$(first_line none "$work/none" 'grep -q "Not found" "$work/none.out"')
case $got in
  "No battery in /sys/class/power_supply"*"scripts/try.sh"*) ;;
  *) fail "without a battery, run.sh began: $got" ;;
esac
grep -q 'Not found' "$work/none.out" || fail "the watcher did not run: $(cat "$work/none.out")"

fake_power_supply "$work/laptop/sys" Discharging 60
got=$(first_line laptop "$work/laptop")
[ "$got" = "battery-watch is watching; Ctrl-C stops it" ] || fail "with a battery, run.sh began: $got"
echo "passed: run.sh"
