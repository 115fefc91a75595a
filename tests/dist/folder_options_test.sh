#!/bin/sh
# Usage: folder_options_test.sh CMAKE MANUAL BUILD_DIR
# Every -DNAME= that the manual offers is an option of the build folder that
# `cmake -LH` lists with its doc string, so that a user who reads of it in the
# manual finds it, and what it means, where the build is configured: a cache
# variable that is not marked advanced, with a doc string, and of type PATH
# where it names a folder (NAME ends in _DIR or _PREFIX), so that cmake-gui
# offers a folder. A plain variable, one without a doc, or one renamed in the
# build and not in the manual fails it.
set -eu
cmake=$1 manual=$2 build=$3
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"

# The manual writes an option as .BI \-DNAME= value.
names=$(grep -o '\\-D[A-Za-z0-9_]*=' "$manual" | sed 's/^\\-D//; s/=$//' | sort -u)
[ -n "$names" ] || fail "$manual offers no -DNAME= option: this test no longer reads it"
listing=$("$cmake" -N -LH "$build") || fail "cmake -N -LH $build failed"
for name in $names; do
  # A variable is listed as "NAME:TYPE=VALUE", its doc string on the line before as "// DOC".
  entry=$(printf '%s\n' "$listing" | awk -v name="$name" '
    index($0, name ":") == 1 { print previous; print; exit }
    { previous = $0 }')
  [ -n "$entry" ] || fail "the manual offers -D$name=, which cmake -LH does not list"
  doc=$(printf '%s\n' "$entry" | sed -n '1s,^// *,,p')
  [ -n "$doc" ] || fail "cmake -LH lists $name without a doc string"
  type=$(printf '%s\n' "$entry" | sed -n "2s/^$name:\([A-Z]*\)=.*/\1/p")
  case $name in
    *_DIR | *_PREFIX)
      [ "$type" = PATH ] || fail "$name names a folder, but its type is '$type', not PATH"
      ;;
  esac
  echo "listed: $name ($type): $doc"
done
echo "passed: cmake -LH lists each option that the manual offers, with its doc string"
