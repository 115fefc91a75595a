#!/bin/sh
# Usage: package_test.sh SUITE SOURCE_DIR WORK_DIR
# Builds the Debian source package from a clean export of the commit checked
# out (HEAD) and builds that as a distribution does, in a clean chroot of
# SUITE, by the clean-room recipe of debian/README.source: its
# debian/clean-room-build (sbuild with dh_auto_test, the autopkgtests against
# that suite and piuparts), and the suite's own lintian, run in a root of that
# suite. SUITE is sid, for the upload to unstable that debian/ is, or bookworm
# or trixie, for the backport that debian/backport makes of it. Then checks
# the .deb: its files, Depends (the C++ runtime as shared libraries), conffile
# and hardening, and an install, remove (only the conffile left) and purge with
# dpkg in a root of its own. On sid, last, a second build of the same source
# must give a byte-identical .deb. The chroot tarball and the lintian root stay
# in WORK_DIR/cache, made again once a week.
# Exits 77 (skipped) without root, a sub-UID range for root, a tool or a git
# checkout, unless CI=true.
set -eu
suite=$1 source=$2 work=$3

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
# Root first: piuparts is in /usr/sbin, on root's PATH alone.
need_clean_room "$source"
need_commands sbuild:sbuild mmdebstrap:mmdebstrap autopkgtest:autopkgtest piuparts:piuparts \
  lintian:lintian dpkg-source:dpkg-dev dh:debhelper newuidmap:uidmap git:git \
  hardening-check:devscripts
# The machine's own Debian mirror, for the chroots and piuparts.
find_debian_mirror

# Each suite's sources, and what its build is for. The mirror's sid may be
# past the Valid-Until of its Release file (the mirror is kept at a date;
# nothing of the package's): apt in sid's roots, and so every step that starts
# from one, takes it as it is.
case $suite in
  bookworm)
    distribution=bookworm-backports
    set -- "$sources"
    ;;
  trixie)
    distribution=trixie-backports
    set -- "deb $mirror trixie main" "deb $mirror trixie-updates main"
    ;;
  sid)
    distribution=unstable
    set -- --aptopt='Acquire::Check-Valid-Until "false"' "deb $mirror sid main"
    ;;
  *) fail "unknown suite $suite (bookworm, trixie or sid)" ;;
esac

mkdir -p "$work/cache"
work=$(cd "$work" && pwd)
run=$work/run
rm -rf "$run"
mkdir -p "$run/out" "$run/again"

arch=$(dpkg --print-architecture)
tarball=$work/cache/$suite-$arch.tar.gz
weekly_root "$suite" "$tarball" --variant=buildd "$@"
# The suite's own lintian, in a root of its own (bookworm's is the machine's).
lintian_root=$work/cache/lintian-root
[ "$suite" = bookworm ] || weekly_root "$suite" "$lintian_root" --variant=apt --include=lintian "$@"

# autopkgtest's unshare testbed hands the tarball's path to a shell unquoted: a
# path with white space goes through a link in a short folder of its own.
chroot=$tarball
case $tarball in
  *[[:space:]]*)
    link_dir=$(short_dir package.XXXXXX)
    trap 'rm -rf "$link_dir"' EXIT
    ln -s "$tarball" "$link_dir/$suite.tar.gz"
    chroot=$link_dir/$suite.tar.gz
    ;;
esac

# The source package (a backport is made from it by its own step).
source_package "$source" "$run" "$suite"
echo "source package $(basename "$dsc") for $distribution from $(git -C "$source" rev-parse --short HEAD)"

# The build, its tests, the autopkgtests and piuparts (and on bookworm
# lintian), as debian/README.source gives them; its log's summary tells.
(cd "$run/out" && "$source/debian/clean-room-build" "$suite" "$chroot" "$mirror" "$dsc" \
  --build-dir="$run/out" >"$run/sbuild.out" 2>&1) || { tail -n 60 "$run/sbuild.out"; fail "sbuild"; }
log=$run/out/battery-watch_${version}_$arch.build
[ -f "$log" ] || { tail -n 60 "$run/sbuild.out"; fail "sbuild wrote no log"; }
changes=$run/out/battery-watch_${version}_$arch.changes
if [ "$suite" = bookworm ]; then
  want_lintian='Lintian: pass'
  # lintian's own lines, for the test's log.
  sed -n '/^Running lintian\.\.\.$/,/^[IE]: Lintian run/p' "$log" |
    sed '1d; $d; /^running with root privileges/d; /^$/d' >"$run/lintian"
else
  want_lintian=''
  # As debian/clean-room-build has sbuild run bookworm's: any tag that is not
  # overridden fails, pedantic and informational ones too.
  lintian_opts='--pedantic -I -E --fail-on=error,warning,info,pedantic'
  # The .changes names the .dsc, the source tarball, the .deb and the rest.
  rm -rf "$lintian_root/tmp/lint"
  mkdir -p "$lintian_root/tmp/lint"
  for file in "$changes" $(sed -n '/^Files:$/,/^[^ ]/s/^ [^ ]* [^ ]* [^ ]* [^ ]* //p' "$changes"); do
    cp "$run/out/$(basename "$file")" "$lintian_root/tmp/lint/"
  done
  chmod -R a+rX "$lintian_root/tmp/lint"
  # shellcheck disable=SC2086 # one word an option
  chroot --userspec=nobody:nogroup "$lintian_root" env HOME=/tmp sh -c \
    "cd /tmp/lint && exec lintian $lintian_opts $(basename "$changes")" >"$run/lintian" 2>&1 ||
    { cat "$run/lintian"; fail "$suite's lintian"; }
fi
echo "$suite's lintian --pedantic -I -E on the .dsc, the .changes and the .deb: $(wc -l <"$run/lintian") lines"
sed 's/^/  /' "$run/lintian"
for want in 'Status: successful' 'Autopkgtest: pass' 'Piuparts: pass' "$want_lintian"; do
  [ -n "$want" ] || continue
  grep -qx "$want" "$log" || {
    grep -E '^(Status|Lintian|Autopkgtest|Piuparts|Build-Time|Package-Time): ' "$log"
    fail "sbuild's log lacks '$want' (the log: $log)"
  }
done
# dh_auto_test ran the tests rather than leaving them out.
grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$log" ||
  fail "dh_auto_test ran no tests (the log: $log)"
grep -E '^(Build-Time|Package-Time): ' "$log" | tr '\n' ' '
echo
package=$run/out/battery-watch_${version}_$arch.deb

# What the package holds: the files of an install under /usr, in their places
# (a file that the install gains gets its line here).
cat >"$run/want" <<'LIST'
./etc/xdg/autostart/battery-watch.desktop
./usr/bin/battery-watch
./usr/lib/systemd/user/battery-watch.service
./usr/libexec/battery-watch/autostart
./usr/libexec/battery-watch/battery-watch-supervisor
./usr/libexec/battery-watch/has-battery
./usr/share/battery-watch/battery-low.png
./usr/share/doc/battery-watch/changelog.gz
./usr/share/doc/battery-watch/copyright
./usr/share/lintian/overrides/battery-watch
./usr/share/man/man1/battery-watch.1.gz
LIST
dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sort >"$run/packaged"
if dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -qE '(inst|rm)$'; then
  fail "the package has maintainer scripts"
fi
diff -u "$run/want" "$run/packaged" || fail "the package's files differ"
# notify-send, and the C++ runtime as the shared libraries of the suite.
depends=$(dpkg-deb -f "$package" Depends)
for want in libnotify-bin 'libstdc++6 (>= *)' 'libgcc-s1 (>= *)'; do
  # shellcheck disable=SC2254 # want is a pattern
  case ", $depends," in
    *,\ $want,*) ;;
    *) fail "Depends: $depends (no $want)" ;;
  esac
done
conffiles=$(dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles)
[ "$conffiles" = /etc/xdg/autostart/battery-watch.desktop ] || fail "conffiles: $conffiles"
dpkg-deb -x "$package" "$run/files"
grep -qx 'ExecStart=/usr/libexec/battery-watch/battery-watch-supervisor watch' \
  "$run/files/usr/lib/systemd/user/battery-watch.service" ||
  fail "the unit does not start the watcher through /usr/libexec/battery-watch/battery-watch-supervisor"
grep -qx 'Exec="\{0,1\}/usr/libexec/battery-watch/autostart"\{0,1\}' \
  "$run/files/etc/xdg/autostart/battery-watch.desktop" ||
  fail "the autostart entry does not run /usr/libexec/battery-watch/autostart"
# PIE, stack protector, full RELRO and bindnow, as hardening-check finds them;
# fortify as the compiler was told (the binary has no call it could check,
# which lintian's override says). Stack clash and control-flow protection are
# not in Debian 12's hardening=+all.
hardening-check "$run/files/usr/bin/battery-watch" >"$run/hardening" || true
for feature in 'Position Independent Executable' 'Stack protected' 'Read-only relocations' \
    'Immediate binding'; do
  grep -qx " $feature: yes" "$run/hardening" || { cat "$run/hardening"; fail "not hardened: $feature"; }
done
# (make's command lines quote a path with a ~, as a backport's build folder has.)
grep -q -- '-D_FORTIFY_SOURCE=[23] .* -c "\{0,1\}[^ ]*/main/main\.cc"\{0,1\}$' "$log" ||
  fail "the watcher was not compiled with -D_FORTIFY_SOURCE=2 or 3"

# The changelog's newest entry is this version's; the copyright file holds the
# licence's text.
top=$(gzip -dc "$run/files/usr/share/doc/battery-watch/changelog.gz" | head -n 1)
case $top in
  "battery-watch ($version) "*) ;;
  *) fail "the changelog begins '$top', not with version $version" ;;
esac
sed -n '/^Permission/,$p' "$source/LICENSE" >"$run/license"
sed -n '/^ Permission/,$p' "$run/files/usr/share/doc/battery-watch/copyright" |
  sed 's/^ //; s/^\.$//' >"$run/copyright-license"
diff -u "$run/license" "$run/copyright-license" || fail "the copyright file is not the licence"

# Install, remove and purge with dpkg in an empty root of its own: remove leaves
# only the conffile, purge leaves nothing.
dpkgroot=$run/dpkg-root
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
: >"$dpkgroot/var/lib/dpkg/status"
: >"$dpkgroot/var/lib/dpkg/available"
(cd "$dpkgroot" && find . | sort) >"$run/empty"
in_root() {
  output=$(dpkg --root="$dpkgroot" --force-depends --log=/dev/null \
    "$@" </dev/null 2>&1) || { printf '%s\n' "$output"; fail "dpkg $*"; }
}
on_disk() {
  (cd "$dpkgroot" && find . \( -path ./var -prune \) -o -type f -print | sort)
}
in_root --install "$package"
on_disk >"$run/dpkg-installed"
diff -u "$run/want" "$run/dpkg-installed" || fail "dpkg installed other files"
in_root --remove battery-watch
left=$(on_disk)
[ "$left" = ./etc/xdg/autostart/battery-watch.desktop ] || fail "after remove, left: $left"
in_root --purge battery-watch
left=$( (cd "$dpkgroot" && find . -path ./var -prune -o -print | sort) )
[ "$left" = "$(grep -v '^./var' "$run/empty")" ] || fail "after purge, left: $left"
echo "the .deb: its files, Depends: $depends, the conffile, hardened; installs, removes, purges"

# On sid, the same source built again, in another build path, without the tests.
[ "$suite" = sid ] || exit 0
(cd "$run/again" && DEB_BUILD_OPTIONS=nocheck sbuild --dist="$distribution" --chroot-mode=unshare \
  --chroot="$tarball" --build-dir="$run/again" --profiles=nocheck --no-run-lintian \
  --no-run-autopkgtest --no-run-piuparts "$dsc" >"$run/again.out" 2>&1) ||
  { tail -n 60 "$run/again.out"; fail "the second sbuild"; }
again=$run/again/$(basename "$package")
cmp "$package" "$again" || {
  command -v diffoscope >/dev/null 2>&1 && diffoscope "$package" "$again"
  fail "two builds of $version differ"
}
echo "passed: $(basename "$package") built twice, byte for byte the same"
