#!/bin/sh
# Usage: package_test.sh SOURCE_DIR WORK_DIR
# Builds the Debian source package from a clean export of the commit checked
# out (HEAD) and builds that as a distribution does, by the clean-room recipe of
# debian/README.source: sbuild with lintian, autopkgtest and piuparts. One
# chroot tarball, kept in WORK_DIR/cache, serves all of them. Then checks the
# .deb: its files, Depends, conffile and hardening, and an install, remove (only
# the conffile left) and purge with dpkg in a root of its own. Last, a second
# build of the same source must give a byte-identical .deb.
# Exits 77 (skipped) without root, a sub-UID range for root, a tool or a git
# checkout, unless CI=true.
set -eu
source=$1 work=$2

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands sbuild:sbuild mmdebstrap:mmdebstrap autopkgtest:autopkgtest piuparts:piuparts \
  lintian:lintian dpkg-source:dpkg-dev dh:debhelper newuidmap:uidmap git:git \
  hardening-check:devscripts
need_clean_room "$source"
# The machine's own Debian mirror, for the chroot and piuparts.
find_debian_mirror

mkdir -p "$work/cache"
work=$(cd "$work" && pwd)
run=$work/run
rm -rf "$run"
mkdir -p "$run/out" "$run/again"

# The clean chroot, made again once a week.
tarball=$work/cache/bookworm-$(dpkg --print-architecture).tar.gz
if [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +6)" ]; then
  echo "making the bookworm chroot with mmdebstrap"
  # mmdebstrap takes the format from the name's ending.
  partial=$work/cache/partial.tar.gz
  rm -rf "$tarball" "$partial"
  mmdebstrap --quiet --variant=buildd bookworm "$partial" "$sources" >"$run/mmdebstrap.log" 2>&1 ||
    { cat "$run/mmdebstrap.log"; fail "mmdebstrap"; }
  mv "$partial" "$tarball"
fi

# autopkgtest's unshare testbed hands the tarball's path to a shell unquoted: a
# path with spaces goes through a link in a folder of its own in /tmp.
testbed_tarball=$tarball
case $tarball in
  *[[:space:]]*)
    link_dir=$(mktemp -d /tmp/battery-watch-package.XXXXXX)
    trap 'rm -rf "$link_dir"' EXIT
    ln -s "$tarball" "$link_dir/bookworm.tar.gz"
    testbed_tarball=$link_dir/bookworm.tar.gz
    ;;
esac

# The source package, from what is committed: a tree that was built would pack
# its build folders.
git -C "$source" diff --quiet HEAD 2>/dev/null ||
  echo "note: the package is built from HEAD; uncommitted changes are not in it"
git -C "$source" archive --prefix=battery-watch/ HEAD | tar -x -C "$run"
(cd "$run" && dpkg-source -b battery-watch >/dev/null)
dsc=$(ls "$run"/battery-watch_*.dsc)
version=$(sed -n 's/^Version: //p' "$dsc")
echo "source package $(basename "$dsc") from $(git -C "$source" rev-parse --short HEAD)"

# sbuild exits 0 even when piuparts fails: its log's summary tells. lintian
# fails on any tag that is not overridden, pedantic and informational ones too.
arch=$(dpkg --print-architecture)
(cd "$run/out" && sbuild --dist=bookworm --chroot-mode=unshare --chroot="$tarball" \
  --build-dir="$run/out" --source \
  --run-lintian --lintian-opt=--pedantic --lintian-opt=-I --lintian-opt=-E \
  --lintian-opt=--fail-on=error,warning,info,pedantic \
  --run-autopkgtest --autopkgtest-root-arg= --autopkgtest-opt=-U --autopkgtest-opt=-- \
  --autopkgtest-opt=unshare --autopkgtest-opt=--release --autopkgtest-opt=bookworm \
  --autopkgtest-opt=--tarball --autopkgtest-opt="$testbed_tarball" \
  --run-piuparts --piuparts-root-arg=env --piuparts-root-arg=PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  --piuparts-opt=-d --piuparts-opt=bookworm --piuparts-opt=-b --piuparts-opt="$tarball" \
  --piuparts-opt=-m --piuparts-opt="$mirror main" \
  "$dsc" >"$run/sbuild.out" 2>&1) || { tail -n 60 "$run/sbuild.out"; fail "sbuild"; }
log=$run/out/battery-watch_${version}_$arch.build
[ -f "$log" ] || { tail -n 60 "$run/sbuild.out"; fail "sbuild wrote no log"; }
# lintian's own lines, for the test's log.
sed -n '/^Running lintian\.\.\.$/,/^I: Lintian run/p' "$log" |
  sed '1d; $d; /^running with root privileges/d; /^$/d' >"$run/lintian"
echo "lintian --pedantic -I -E on the .dsc, the .changes and the .deb: $(wc -l <"$run/lintian") lines"
sed 's/^/  /' "$run/lintian"
for want in 'Status: successful' 'Lintian: pass' 'Autopkgtest: pass' 'Piuparts: pass'; do
  grep -qx "$want" "$log" || {
    grep -E '^(Status|Lintian|Autopkgtest|Piuparts|Build-Time|Package-Time): ' "$log"
    fail "sbuild's log lacks '$want' (the log: $log)"
  }
done
grep -E '^(Build-Time|Package-Time): ' "$log" | tr '\n' ' '
echo
package=$run/out/battery-watch_${version}_$arch.deb

# What the package holds: the files of an install under /usr, in their places.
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
depends=$(dpkg-deb -f "$package" Depends)
case ", $depends," in
  *", libnotify-bin,"*) ;;
  *) fail "Depends: $depends" ;;
esac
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
grep -q -- '-D_FORTIFY_SOURCE=2 .* -c [^ ]*/main/main\.cc$' "$log" ||
  fail "the watcher was not compiled with -D_FORTIFY_SOURCE=2"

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

# The same source built again, in another build path, without the tests.
(cd "$run/again" && DEB_BUILD_OPTIONS=nocheck sbuild --dist=bookworm --chroot-mode=unshare \
  --chroot="$tarball" --build-dir="$run/again" --profiles=nocheck --no-run-lintian \
  --no-run-autopkgtest --no-run-piuparts "$dsc" >"$run/again.out" 2>&1) ||
  { tail -n 60 "$run/again.out"; fail "the second sbuild"; }
again=$run/again/$(basename "$package")
cmp "$package" "$again" || {
  command -v diffoscope >/dev/null 2>&1 && diffoscope "$package" "$again"
  fail "two builds of $version differ"
}
echo "passed: $(basename "$package") built twice, byte for byte the same"
