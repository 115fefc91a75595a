#!/bin/sh
# Usage: package_test.sh SOURCE_DIR WORK_DIR
# Builds the Debian package and checks that it holds exactly the files of an
# install under /usr, in their standard places, and depends on libnotify-bin;
# that lintian finds no error and no warning in it; and that dpkg, in a root of
# its own, installs it, removes it leaving only the conffile, and purges that.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
source=$1 work=$2

# shellcheck source=tests/shell_checks.sh
. "$(dirname "$0")/shell_checks.sh"
need_commands dpkg-shlibdeps:dpkg-dev file:file lintian:lintian

rm -rf "$work"
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/build" >/dev/null
DESTDIR=$work/root cmake --install "$work/build" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
package=$(ls "$work"/build/battery-watch_*.deb)

cat >"$work/want" <<'LIST'
./etc/xdg/autostart/battery-watch.desktop
./usr/bin/battery-watch
./usr/lib/systemd/user/battery-watch.service
./usr/libexec/battery-watch/autostart
./usr/share/battery-watch/battery-low.png
./usr/share/doc/battery-watch/changelog.gz
./usr/share/doc/battery-watch/copyright
./usr/share/man/man1/battery-watch.1.gz
LIST
dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sort >"$work/packaged"
(cd "$work/root" && find . -type f | sort) >"$work/installed"
diff -u "$work/want" "$work/packaged" || fail "the package's files differ"
diff -u "$work/want" "$work/installed" || fail "the install's files differ"

depends=$(dpkg-deb -f "$package" Depends)
case ", $depends," in
  *", libnotify-bin,"*) ;;
  *) fail "Depends: $depends" ;;
esac
conffiles=$(dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles)
[ "$conffiles" = /etc/xdg/autostart/battery-watch.desktop ] || fail "conffiles: $conffiles"
grep -qx 'ExecStart=/usr/bin/battery-watch' "$work/root/usr/lib/systemd/user/battery-watch.service" ||
  fail "the unit does not start /usr/bin/battery-watch"
grep -qx 'Exec=/usr/libexec/battery-watch/autostart' "$work/root/etc/xdg/autostart/battery-watch.desktop" ||
  fail "the autostart entry does not run /usr/libexec/battery-watch/autostart"

# The changelog's newest entry is this version's, and the copyright file is the
# licence's text.
version=$(dpkg-deb -f "$package" Version)
top=$(gzip -dc "$work/root/usr/share/doc/battery-watch/changelog.gz" | head -n 1)
case $top in
  "battery-watch ($version) "*) ;;
  *) fail "the changelog begins '$top', not with version $version" ;;
esac
sed -n '/^Permission/,$p' "$source/LICENSE" >"$work/license"
sed -n '/^ Permission/,$p' "$work/root/usr/share/doc/battery-watch/copyright" |
  sed 's/^ //; s/^\.$//' >"$work/copyright-license"
diff -u "$work/license" "$work/copyright-license" || fail "the copyright file is not the licence"

# lintian: an error or a warning fails; informational tags are printed.
lintian --no-cfg --fail-on error,warning --display-info "$package" >"$work/lintian" 2>&1 || {
  cat "$work/lintian"
  fail "lintian"
}
grep -E '^[EW]: ' "$work/lintian" && fail "lintian"
echo "lintian: no error and no warning ($(grep -c '^I: ' "$work/lintian" || true) informational tags)"

# Install, remove and purge with dpkg in an empty root of its own: remove leaves
# only the conffile, purge leaves nothing. There are no maintainer scripts to run.
dpkgroot=$work/dpkg-root
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
: >"$dpkgroot/var/lib/dpkg/status"
: >"$dpkgroot/var/lib/dpkg/available"
(cd "$dpkgroot" && find . | sort) >"$work/empty"
in_root() {
  output=$(dpkg --root="$dpkgroot" --force-depends --force-not-root --log=/dev/null "$@" 2>&1) ||
    { printf '%s\n' "$output"; fail "dpkg $*"; }
}
on_disk() {
  (cd "$dpkgroot" && find . \( -path ./var -prune \) -o -type f -print | sort)
}
in_root --install "$package"
on_disk >"$work/dpkg-installed"
diff -u "$work/want" "$work/dpkg-installed" || fail "dpkg installed other files"
in_root --remove battery-watch
left=$(on_disk)
[ "$left" = ./etc/xdg/autostart/battery-watch.desktop ] || fail "after remove, left: $left"
in_root --purge battery-watch
left=$( (cd "$dpkgroot" && find . -path ./var -prune -o -print | sort) )
[ "$left" = "$(grep -v '^./var' "$work/empty")" ] || fail "after purge, left: $left"
echo "passed: $(basename "$package"), Depends: $depends"
