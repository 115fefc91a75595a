#!/bin/sh
# Usage: layout_test.sh SOURCE_DIR
# HACKING.md's Layout against the checkout: each folder that git tracks at the
# top is named there exactly once (a line that starts with it, such as
# "main/" or ".ci/run"), and each path it names is there. A new folder left
# out, one named twice, or one moved away fails it. Exits 77 (skipped) outside
# a git checkout (a package build), unless CI=true.
set -eu
source=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands git:git
top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null || true)
[ "$top" = "$(cd "$source" && pwd -P)" ] ||
  skip_because "$source is not the top of a git checkout, whose folders the Layout is held against"

# The first word of each line of the Layout's block that does not start with a space.
named=$(awk '
  /^## / { inside = ($0 == "## Layout") }
  inside && /^```/ { block = !block; next }
  inside && block && /^[^ ]/ { print $1 }' "$source/HACKING.md")
[ -n "$named" ] || fail "HACKING.md has no Layout block: this test no longer reads it"

for path in $named; do
  [ -e "$source/$path" ] || fail "HACKING.md's Layout names $path, which is not there"
done
for folder in $(git -C "$source" ls-files | sed -n 's,/.*,,p' | sort -u); do
  count=$(printf '%s\n' "$named" | awk -v folder="$folder/" 'index($0, folder) == 1' | wc -l)
  [ "$count" -eq 1 ] || fail "HACKING.md's Layout names $folder/ $count times, not once"
done
echo "passed: HACKING.md's Layout names each tracked folder once, and nothing that is not there"
