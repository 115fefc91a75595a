#!/bin/sh
# Usage: helpers_test.sh WORK_DIR
# The shared helpers of the shell tests where they read /proc: a process whose
# name holds a space and a bracket, ended but not waited for, is not alive, and
# children() finds it by its whole name. And check_silent, as the file checks
# use it: a checker that only warns, or that fails without a word, fails the
# test, naming what it said; one that says nothing and succeeds passes. And
# remove_short_dirs: it takes the short folders of tests that have ended, keeps
# those of a test that still runs, and the folder that holds them once empty.
set -eu
work=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"

rm -rf "$work"
mkdir -p "$work"
ln -s "$(command -v sleep)" "$work/odd (name) x"
# The child ends at once; its parent, now sleep, never waits for it.
sh -c '"$1" 0 & echo $! >"$2"; exec sleep 600' sh "$work/odd (name) x" "$work/pid" &
parent=$!
running_test=
trap 'kill "$parent" $running_test 2>/dev/null || true' EXIT
wait_for_file "$work/pid" 5 || fail "the child did not start"
child=$(cat "$work/pid")
state() {
  sed 's/.*) //; s/ .*//' "/proc/$child/stat"
}
# shellcheck disable=SC2016 # expanded by wait_for at each try
wait_for '[ "$(state)" = Z ]' 5 || fail "the child did not become a zombie"
! alive "$child" || fail "a zombie named 'odd (name) x' counts as alive"
alive "$parent" || fail "its running parent does not count as alive"
[ "$(children "$parent" "odd (name) x")" = "$child" ] ||
  fail "children() did not find 'odd (name) x' under its parent"

# CASE: what the checker does, and whether check_silent passes it.
for case in 'warns:echo a warning; exit 0:fails' 'fails quietly:exit 1:fails' 'says nothing:exit 0:passes'; do
  checker=${case#*:} got=passes
  checker=${checker%:*}
  (check_silent sh -c "$checker") >"$work/said" 2>&1 || got=fails
  [ "$got" = "${case##*:}" ] || fail "check_silent on a checker that ${case%%:*}: it $got"
done
# What the checker said, in the failure.
(check_silent sh -c 'echo a warning') >"$work/said" 2>&1 || true
grep -q 'said: a warning$' "$work/said" || fail "check_silent does not give what the checker said"

# A short folder of a test that ended and of one that runs, here in the work
# folder: only the first goes, and their folder once the second has ended too.
BATTERY_WATCH_SHORT_TMP=$work/short
export BATTERY_WATCH_SHORT_TMP
# shellcheck disable=SC2016 # expanded by the test's shell
test_shell='. "$1/helpers.sh" && short_dir "$2" >"$3" && exec sleep "$4"'
sh -c "$test_shell" sh "$lib" ended.XXXXXX "$work/ended" 0
sh -c "$test_shell" sh "$lib" running.XXXXXX "$work/running" 600 &
running_test=$!
wait_for_file "$work/running" 5 || fail "short_dir made no folder for the running test"
for dir in "$(cat "$work/ended")" "$(cat "$work/running")"; do
  [ -d "$dir" ] || fail "short_dir made no folder $dir"
done
remove_short_dirs
for left in "$(cat "$work/ended")" "$(cat "$work/ended").owner"; do
  [ ! -e "$left" ] || fail "remove_short_dirs left $left, of a test that ended"
done
[ -d "$(cat "$work/running")" ] || fail "remove_short_dirs took the folder of a test that still runs"
kill "$running_test"
wait "$running_test" || true
remove_short_dirs
[ ! -e "$BATTERY_WATCH_SHORT_TMP" ] || fail "remove_short_dirs left $BATTERY_WATCH_SHORT_TMP: $(ls -A "$BATTERY_WATCH_SHORT_TMP")"
echo "passed: alive and children with an odd process name; check_silent; remove_short_dirs"
