#!/bin/sh
# Builds battery-watch and runs every test: a debug build with warnings as
# errors, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

install_test_packages

if want_packages clang-format && git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror
fi

# Each run's skipped tests, with the line that says why, for the summary at the end.
skips=$(mktemp)
trap 'summarise_skips; rm -f "$skips"' EXIT
note_skips() {
  log=build/$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  # A shell test says "skipped: <why>"; a GoogleTest one prints "...: Skipped" and
  # its message on the next line.
  awk -v run="$1" '
    / Test: / { test = $3 }
    next_is_why { print run ": " test ": " $0; next_is_why = 0 }
    /^skipped: / { print run ": " test ": " substr($0, 10) }
    /: Skipped$/ { next_is_why = 1 }
  ' "$log" >>"$skips"
}
summarise_skips() {
  if [ -s "$skips" ]; then
    echo "Skipped tests, and what they need:"
    sed 's/^/  /' "$skips"
  fi
}
run_workflow() {
  status=0
  cmake --workflow --preset "$1" || status=$?
  note_skips "$2"
  return "$status"
}
run_workflow test dev
run_workflow test-asan asan

# Static checks of the program's own code (the dev build made compile_commands.json).
sources="main/main.cc $(git ls-files 'watch/*.cc' 'platform/*.cc' 2>/dev/null || ls watch/*.cc platform/*.cc)"
if want_packages cppcheck; then
  # shellcheck disable=SC2086 # one word a file
  cppcheck --enable=warning,performance,portability,style --suppress=useStlAlgorithm \
    --std=c++20 --error-exitcode=1 --inline-suppr --quiet -I. $sources
  echo "cppcheck: clean"
fi
if want_packages clang-tidy-19; then
  # shellcheck disable=SC2086
  clang-tidy-19 -p build/dev --quiet $sources 2>/dev/null
  echo "clang-tidy-19: clean"
fi

# The battery reader under libFuzzer for a bounded time (FUZZ_SECONDS, 60 by default).
if want_packages clang-19 libclang-rt-19-dev; then
  fuzz/run.sh "${FUZZ_SECONDS:-60}"
fi
