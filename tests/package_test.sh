#!/bin/sh
# Usage: package_test.sh SOURCE_DIR WORK_DIR
# Builds the Debian package and checks that it holds exactly the files of an
# install under /usr, in their standard places, and depends on libnotify-bin.
set -eu
source=$1 work=$2

if ! command -v dpkg-shlibdeps >/dev/null 2>&1 || ! command -v file >/dev/null 2>&1; then
  echo "skipped: dpkg-shlibdeps or file is missing (apt-get install dpkg-dev file)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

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
./usr/share/battery-watch/battery-low.png
./usr/share/man/man1/battery-watch.1.gz
LIST
dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sort >"$work/packaged"
(cd "$work/root" && find . -type f | sort) >"$work/installed"
diff -u "$work/want" "$work/packaged" || { echo "FAIL: the package's files differ"; exit 1; }
diff -u "$work/want" "$work/installed" || { echo "FAIL: the install's files differ"; exit 1; }

depends=$(dpkg-deb -f "$package" Depends)
case ", $depends," in
  *", libnotify-bin,"*) ;;
  *) echo "FAIL: Depends: $depends"; exit 1 ;;
esac
conffiles=$(dpkg-deb --ctrl-tarfile "$package" | tar -xO ./conffiles)
[ "$conffiles" = /etc/xdg/autostart/battery-watch.desktop ] ||
  { echo "FAIL: conffiles: $conffiles"; exit 1; }
grep -qx 'ExecStart=/usr/bin/battery-watch' "$work/root/usr/lib/systemd/user/battery-watch.service" ||
  { echo "FAIL: the unit does not start /usr/bin/battery-watch"; exit 1; }
echo "passed: $(basename "$package"), Depends: $depends"
