#!/bin/sh
# Builds battery-watch and runs every test: a debug build with warnings as
# errors, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

require_packages cmake g++ ninja-build libgtest-dev
# The end-to-end tests run the installed watcher against a fake /sys.
want_packages umockdev || true

if want_packages clang-format && git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror
fi

cmake --workflow --preset test
cmake --workflow --preset test-asan
