#!/bin/sh
# Usage: backport_test.sh SOURCE_DIR WORK_DIR
# debian/backport on copies of debian/: for bookworm and trixie, the changelog
# gains one entry on top, for SUITE-backports with the version ~bpoN+1, one
# second after the entry for unstable, which stays as it was below it; the
# control file differs from the one for unstable in the compat level, the
# Standards-Version, Priority and (on bookworm) Rules-Requires-Root only, and
# its binary stanza not at all.
# An unknown suite, and a tree that is already a backport, are refused with
# nothing changed. Exits 77 (skipped) without dpkg-dev, unless CI=true.
set -eu
source=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands dpkg-parsechangelog:dpkg-dev
work=$(fresh_dir "$2")
# The step's own temporary file, in the test's folder.
TMPDIR=$work
export TMPDIR
step=$source/debian/backport

fresh_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/debian"
  cp "$source/debian/control" "$source/debian/changelog" "$work/tree/debian/"
}

for case in 'bookworm 12 4.6.2 root' 'trixie 13 4.7.2'; do
  # shellcheck disable=SC2086 # the case's words
  set -- $case
  fresh_tree
  "$step" "$1" "$work/tree" >"$work/out" || fail "debian/backport $1"
  version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
  top="$(dpkg-parsechangelog -l "$work/tree/debian/changelog" -S Version)"
  top="$top $(dpkg-parsechangelog -l "$work/tree/debian/changelog" -S Distribution)"
  [ "$top" = "$version~bpo$2+1 $1-backports" ] || fail "$1: the newest entry is $top"
  [ "$(dpkg-parsechangelog -l "$work/tree/debian/changelog" -S Timestamp)" = \
    "$(($(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp) + 1))" ] ||
    fail "$1: the backport is not dated one second after the upload"
  # The entry for unstable, as it was, below the new one.
  tail -n +7 "$work/tree/debian/changelog" | cmp -s - "$source/debian/changelog" ||
    fail "$1: the changelog below the new entry changed"
  # What changed in control, and nothing else.
  diff "$source/debian/control" "$work/tree/debian/control" | grep '^[<>]' >"$work/diff" || true
  cat >"$work/want" <<WANT
> Priority: optional
< Standards-Version: $(sed -n 's/^Standards-Version: //p' "$source/debian/control")
${4:+> Rules-Requires-Root: no
}> Standards-Version: $3
<                debhelper-compat (= 14),
>                debhelper-compat (= 13),
WANT
  diff -u "$work/want" "$work/diff" || fail "$1: debian/control changed otherwise"
done

# A suite it does not know, and a tree that is a backport already: refused,
# nothing changed.
for case in 'sid fresh' 'bookworm again'; do
  # shellcheck disable=SC2086 # the case's words
  set -- $case
  fresh_tree
  [ "$2" = fresh ] || "$step" bookworm "$work/tree" >/dev/null
  cp -r "$work/tree" "$work/before"
  if "$step" "$1" "$work/tree" >"$work/out" 2>&1; then
    fail "debian/backport $1 on a $2 tree did not fail"
  fi
  diff -r "$work/before" "$work/tree" || fail "debian/backport $1 on a $2 tree changed it"
  rm -rf "$work/before"
done
echo "passed: the bookworm and trixie backports of debian/, and the refusals"
