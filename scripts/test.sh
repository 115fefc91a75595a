#!/bin/sh
# Builds battery-watch and runs every test: a debug build with warnings as
# errors, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the static checks and the fuzzer. Everything it needs is installed first, in
# one step. Each step runs whatever became of the ones before, and the run ends
# with one verdict: each step passed, failed or not run, the skipped tests and
# why, and a last line with the outcome (status 1 when a step failed, or in CI,
# where everything must run, when one was not run or a test was skipped).
set -u
cd "$(dirname "$0")/.." || exit
. setup/packages.sh

steps=$(mktemp)
skips=$(mktemp)
trap 'rm -f "$steps" "$skips"' EXIT

# note STEP RESULT: the step's line of the verdict.
note() {
  printf '  %-17s %s\n' "$1" "$2" >>"$steps"
}
# not_run STEP WHY
not_run() {
  note "$1" "not run: $2"
}
# needs STEP PART...: succeeds when the packages of the parts are installed, and
# otherwise notes the step as not run for want of them.
needs() {
  step=$1
  shift
  # shellcheck disable=SC2046 # one word a package
  missing=$(missing_packages $(packages_of "$@") | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  not_run "$step" "needs ${missing% } (apt-get install ${missing% })"
  return 1
}
# run_step STEP COMMAND...: runs the command and notes whether it passed.
run_step() {
  step=$1
  shift
  printf '\n== %s\n' "$step"
  if "$@"; then note "$step" passed; else note "$step" failed; fi
}

# One step: one apt-get update and one apt-get install of all that is missing
# (with sudo, one password prompt), and apt's lists for the VM test's kernel.
install_everything() {
  # shellcheck disable=SC2046 # one word a package
  missing=$(missing_packages $(packages_of) | tr '\n' ' ')
  lists=yes
  ! command -v apt-cache >/dev/null 2>&1 || apt-cache show linux-image-amd64 >/dev/null 2>&1 ||
    lists=no
  [ -n "$missing" ] || [ "$lists" = no ] || { note packages "passed (all installed)"; return 0; }
  if ! apt_get=$(apt_get_as_root); then
    if [ -n "$missing" ]; then
      not_run packages "no root or sudo to install ${missing% }"
    else
      note packages "passed (all installed; apt's lists are missing)"
    fi
    return 0
  fi
  printf '\n== packages\n'
  # With everything installed, apt's lists alone are read.
  if [ -z "$missing" ]; then
    if $apt_get -o DPkg::Lock::Timeout=900 update -qq; then note packages passed; else note packages failed; fi
  elif install_test_packages; then
    note packages passed
  else
    note packages failed
  fi
}

format_check() {
  git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror
}

# suite PRESET: configure, build and test one build; the skipped tests, with
# the line that says why, go to the verdict.
suite() {
  junit=$PWD/build/$1/junit.xml
  rm -f "$junit"
  cmake --preset "$1" || return
  cmake --build --preset "$1" || return
  status=0
  ctest --preset "$1" --output-junit "$junit" || status=$?
  note_skips "$1" "$junit"
  return "$status"
}

# note_skips PRESET JUNIT: the tests CTest did not run and did not count as
# failed, each with its reason: a shell test's "skipped: <why>", or the line
# after a GoogleTest one's "...: Skipped".
note_skips() {
  [ -f "$2" ] || return 0
  failed=build/$1/Testing/Temporary/LastTestsFailed.log
  awk -v run="$1" -v failed="$failed" '
    BEGIN { while ((getline line < failed) > 0) { sub(/^[0-9]+:/, "", line); gone[line] = 1 } }
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      notrun = /status="notrun"/ && !(name in gone); why = ""; next_is_why = 0
    }
    !notrun { next }
    next_is_why && why == "" { why = $0; next_is_why = 0 }
    { sub(/.*<system-out>/, "") }
    /^skipped: / && why == "" { why = substr($0, 10) }
    /: Skipped$/ { next_is_why = 1 }
    /<\/testcase>/ {
      if (why == "") why = "skipped"
      gsub(/&lt;/, "<", why); gsub(/&gt;/, ">", why); gsub(/&quot;/, "\"", why)
      gsub(/&apos;/, "'\''", why); gsub(/&amp;/, "\\&", why)
      print "  " run ": " name ": " why
      notrun = 0
    }
  ' "$2" >>"$skips"
}

# The result of a suite step: passed, or failed with the failed tests named.
note_suite() {
  step=$1 preset=$2
  shift 2
  printf '\n== %s\n' "$step"
  if "$@"; then
    note "$step" passed
    return
  fi
  failed=build/$preset/Testing/Temporary/LastTestsFailed.log
  if [ -s "$failed" ] && [ -f "build/$preset/junit.xml" ]; then
    note "$step" "failed: $(sed 's/^[0-9]*://' "$failed" | tr '\n' ' ')"
  else
    note "$step" "failed (before the tests: configure or build)"
  fi
}

# Static checks of the program's own code (the debug build made compile_commands.json).
sources="main/main.cc $(git ls-files 'watch/*.cc' 'battery/*.cc' 'platform/*.cc' 'supervise/*.cc' 2>/dev/null ||
  ls watch/*.cc battery/*.cc platform/*.cc supervise/*.cc)"
cppcheck_step() {
  # shellcheck disable=SC2086 # one word a file
  cppcheck --enable=warning,performance,portability,style --suppress=useStlAlgorithm \
    --std=c++20 --error-exitcode=1 --inline-suppr --quiet -I. $sources
}
clang_tidy_step() {
  [ -f build/dev/compile_commands.json ] || { echo "no build/dev/compile_commands.json"; return 1; }
  # shellcheck disable=SC2086
  clang-tidy-19 -p build/dev --quiet $sources 2>/dev/null
}

# The tracked shell files, wherever they are: by name (*.sh) or by a first line
# that runs a shell. shellcheck follows what they source.
shell_files() {
  git ls-files | while IFS= read -r file; do
    case $file in
      *.sh) echo "$file" ;;
      *)
        if [ -f "$file" ] &&
          head -n 1 "$file" | grep -Eq '^#! ?(/usr)?/bin/(env )?(sh|bash|dash|busybox sh)( |$)'; then
          echo "$file"
        fi
        ;;
    esac
  done
}
shellcheck_step() {
  # shellcheck disable=SC2046 # one word a file
  shellcheck -x $(shell_files)
}

install_everything
let_root_build_packages
if ! needs "format check" format; then :
elif ! git rev-parse --git-dir >/dev/null 2>&1; then
  not_run "format check" "not a git checkout"
else
  run_step "format check" format_check
fi
for suite in "debug suite:dev" "sanitizer suite:asan"; do
  if needs "${suite%:*}" build; then
    note_suite "${suite%:*}" "${suite#*:}" suite "${suite#*:}"
  fi
done
! needs cppcheck static || run_step cppcheck cppcheck_step
if ! needs shellcheck dist; then :
elif ! git rev-parse --git-dir >/dev/null 2>&1; then
  not_run shellcheck "not a git checkout"
else
  run_step shellcheck shellcheck_step
fi
! needs clang-tidy-19 static || run_step clang-tidy-19 clang_tidy_step
# The battery reader under libFuzzer for a bounded time (FUZZ_SECONDS, 60 by default).
! needs fuzzing fuzz || run_step fuzzing fuzz/run.sh "${FUZZ_SECONDS:-60}"

echo
echo "== verdict"
cat "$steps"
if [ -s "$skips" ]; then
  echo "skipped tests, and what they need:"
  cat "$skips"
fi
failed=$(grep -E '^  .{17} failed' "$steps" | cut -c3-19 | sed 's/ *$//' | paste -sd, - | sed 's/,/, /g')
not_run=$(grep -E '^  .{17} not run' "$steps" | cut -c3-19 | sed 's/ *$//' | paste -sd, - |
  sed 's/,/, /g')
skipped=$(grep -c . "$skips")
if [ -n "$failed" ]; then
  echo "outcome: FAILED ($failed)"
  exit 1
elif [ "${CI:-}" = true ] && { [ -n "$not_run" ] || [ "$skipped" -gt 0 ]; }; then
  echo "outcome: FAILED in CI, where everything must run (not run: ${not_run:-none}; $skipped tests skipped)"
  exit 1
elif [ -n "$not_run" ] || [ "$skipped" -gt 0 ]; then
  echo "outcome: passed, but not everything ran (not run: ${not_run:-none}; $skipped tests skipped)"
else
  echo "outcome: passed, every step and every test"
fi
