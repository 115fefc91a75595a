#!/bin/sh
# Usage: helpers_test.sh WORK_DIR
# The shared helpers of the shell tests where they read /proc: a process whose
# name holds a space and a bracket, ended but not waited for, is not alive, and
# children() finds it by its whole name.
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
trap 'kill "$parent" 2>/dev/null || true' EXIT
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
echo "passed: alive and children with an odd process name"
