#!/bin/sh
# Usage: faults_test.sh SOURCE_DIR WORK_DIR [FAULT...]
#
# Plants each fault of tests/faults/table (or those whose promise names one of
# the FAULT words) in a copy of SOURCE_DIR under WORK_DIR, one at a time,
# builds the copy's debug build and runs the tests of the fault's labels: one
# of them must fail. A fault that no test catches, one whose sed script no
# longer changes its file, or one that does not build fails this test. The
# tests must first pass without a fault.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
source=$1 work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands cmake:cmake ninja:ninja-build g++:g++ tar:tar

work=$(fresh_dir "$work")
tree=$work/tree
mkdir "$tree"
build=$tree/build/dev
(cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$tree"
# The copy's tests make what needs a short path (their temporary folders) in a
# folder of this test's own: a test that a fault ends leaves it there, and its
# CTest run, stopped at the first failure, does not clean up after it.
short=$(short_dir faults.XXXXXX)
trap 'rm -rf "$short"' EXIT
(cd "$tree" && cmake --preset dev -DBATTERY_WATCH_SHORT_TMP="$short" >"$work/configure.log" 2>&1) ||
  fail "configure: $(tail -n 20 "$work/configure.log")"

# labels WORDS: the CTest label expression of a fault's labels.
labels() {
  printf '%s' "$1" | tr -s ' ' '\n' | sed '/^$/d; s/.*/^&$/' | paste -sd '|' -
}
# run_tests LABELS LOG: the fault's tests, stopping at the first failure; a
# test that hangs counts as failed after 30 s.
run_tests() {
  ctest --test-dir "$build" -L "$1" -LE slow --stop-on-failure --timeout 30 -j 8 >"$2" 2>&1
}
# fails_a_test WORDS LOG: whether a test of the fault's labels fails, trying
# one label at a time, in their order, so that the quick unit tests that catch
# most faults spare the end-to-end tests' seconds.
fails_a_test() {
  for label in $1; do
    run_tests "$(labels "$label")" "$2" || return 0
  done
  return 1
}
if grep -q '^UMOCKDEV_PRELOAD:FILEPATH=/' "$build/CMakeCache.txt"; then
  e2e=yes
else
  e2e=no
fi

cmake --build "$build" >"$work/build.log" 2>&1 || fail "build: $(tail -n 20 "$work/build.log")"
all=unit
[ "$e2e" = no ] || all="unit e2e"
run_tests "$(labels "$all")" "$work/clean.log" ||
  fail "the tests fail without a fault: $(grep -A 20 'tests FAILED' "$work/clean.log")"

escaped=
planted=0
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  what=${line%% | *} rest=${line#* | }
  words=${rest%% | *} rest=${rest#* | }
  file=${rest%% | *} script=${rest#* | }
  if [ $# -gt 0 ]; then
    wanted=no
    for word in "$@"; do
      case $what in *"$word"*) wanted=yes ;; esac
    done
    [ "$wanted" = yes ] || continue
  fi
  case " $words " in
    *" unit "*) ;;
    *)
      if [ "$e2e" = no ]; then
        echo "skipped: '$what', which only the end-to-end tests catch (apt-get install umockdev)"
        [ "${CI:-}" != true ] || escaped="$escaped
  $what: not planted, umockdev is missing"
        continue
      fi
      ;;
  esac
  [ "$e2e" = yes ] || words=$(printf '%s' "$words" | sed 's/e2e//')
  cp "$tree/$file" "$work/original"
  sed -i -e "$script" "$tree/$file"
  planted=$((planted + 1))
  if cmp -s "$tree/$file" "$work/original"; then
    escaped="$escaped
  $what: the sed script no longer changes $file"
  elif ! cmake --build "$build" >"$work/build.log" 2>&1; then
    escaped="$escaped
  $what: does not build: $(grep -m 1 'error' "$work/build.log")"
  elif ! fails_a_test "$words" "$work/fault.log"; then
    escaped="$escaped
  $what: no test failed ($file: $script)"
  else
    caught=$(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log" | head -n 1)
    echo "caught: $what, by $caught"
  fi
  # A new time stamp, so that the next build compiles it again.
  cp "$work/original" "$tree/$file"
done <"$here/table"

[ -z "$escaped" ] || fail "planted faults that no test caught:$escaped"
echo "passed: each of the $planted planted faults made a test fail"
