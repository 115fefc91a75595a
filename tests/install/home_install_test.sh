#!/bin/sh
# Usage: home_install_test.sh SOURCE_DIR WORK_DIR
#
# Installs battery-watch as a user would, to WORK_DIR/home/.local with HOME set
# to WORK_DIR/home: the user manager must find the unit by name and the session
# the autostart entry in ~/.config/autostart; the uninstall target must leave
# the home as it was; the first install says, in one line, that the watcher and
# its manual are found from the next login, as ~/.local/bin is not on PATH.
# Then installs it again, for the user-manager tests.
# Also checks where an install to /usr/local (with DESTDIR) puts them.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
source=$1 work=$2

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands systemd-analyze:systemd desktop-file-validate:desktop-file-utils

work=$(fresh_dir "$work")
home=$work/home
# A home that has something in it already.
mkdir -p "$home/.local/bin" "$home/.local/share/applications" "$home/.config"
: >"$home/.local/bin/another-program"
tree() {
  (cd "$home" && find . | sort)
}
tree >"$work/before"

HOME=$home cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$home/.local" >/dev/null
cmake --build "$work/build" >/dev/null
# A first install, from a login that had no ~/.local/bin on PATH: one line
# says what works until the next login.
PATH=$(printf '%s\n' "$PATH" | sed "s|:$home/.local/bin||g") HOME=$home \
  cmake --install "$work/build" >"$work/install.out"
manual=$home/.local/share/man/man1/battery-watch.1.gz
note="-- $home/.local/bin is not on PATH yet: battery-watch and man battery-watch are found from your next login (Debian's ~/.profile adds it once it exists); until then, '$home/.local/bin/battery-watch' runs it and man -l '$manual' shows the manual"
said=$(grep -v '^-- \(Install\|Up-to-date\)' "$work/install.out")
[ "$said" = "$note" ] || fail "the install without ~/.local/bin on PATH said: $said"
[ -f "$manual" ] || fail "the manual is not at $manual"

unit=$home/.local/share/systemd/user/battery-watch.service
entry=$home/.config/autostart/battery-watch.desktop
[ -f "$unit" ] || fail "the unit is not in ~/.local/share/systemd/user"
[ -f "$entry" ] || fail "the autostart entry is not in ~/.config/autostart"
# The user manager's socket paths must stay short.
runtime=$(short_dir runtime.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
# As the user's login shell has it: ~/.local/bin on PATH, so man finds the manual.
as_user() {
  env HOME="$home" XDG_RUNTIME_DIR="$runtime" PATH="$home/.local/bin:$PATH" "$@"
}
# The README's check before enabling the unit, where no user manager runs.
manager_check=$(grep -m 1 '^systemctl --user show-environment' "$source/README.md") ||
  fail "the README has no check for a user manager"
got=$(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$runtime" sh -c "$manager_check")
[ "$got" = "no user manager runs" ] || fail "without a user manager, the README's check said: $got"
as_user systemd-analyze --user unit-paths | grep -qxF "$home/.local/share/systemd/user" ||
  fail "systemd-analyze --user unit-paths does not list ~/.local/share/systemd/user"
output=$(HOME=$home XDG_RUNTIME_DIR=$runtime PATH=$home/.local/bin:$PATH \
  verify_unit --man battery-watch.service) || fail "$output"
check_silent desktop-file-validate "$entry"
[ "$(entry_exec "$entry")" = "$home/.local/libexec/battery-watch/autostart" ] ||
  fail "the autostart entry has $(grep '^Exec=' "$entry")"
[ -x "$home/.local/libexec/battery-watch/autostart" ] || fail "the autostart script is not installed"
echo "installed: the unit by name, the autostart entry in ~/.config/autostart"

HOME=$home cmake --build "$work/build" --target uninstall >/dev/null
tree >"$work/after"
diff -u "$work/before" "$work/after" || fail "the uninstall left the home changed"
echo "uninstalled: the home is as it was"

PATH=$home/.local/bin:$PATH HOME=$home cmake --install "$work/build" >"$work/install.out"
! grep -q 'not on PATH' "$work/install.out" || fail "with ~/.local/bin on PATH, the install said: $(grep 'not on PATH' "$work/install.out")"

# /usr/local: the unit where the user manager looks, the entry in /etc/xdg/autostart
# under a name apart from the package's.
cmake -S "$source" -B "$work/build-local" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr/local >/dev/null
cmake --build "$work/build-local" >/dev/null
DESTDIR=$work/root cmake --install "$work/build-local" >/dev/null
[ -f "$work/root/usr/local/lib/systemd/user/battery-watch.service" ] ||
  fail "the /usr/local install has no usr/local/lib/systemd/user/battery-watch.service"
[ -f "$work/root/etc/xdg/autostart/battery-watch-local.desktop" ] ||
  fail "the /usr/local install has no etc/xdg/autostart/battery-watch-local.desktop"
as_user systemd-analyze --user unit-paths | grep -qx /usr/local/lib/systemd/user ||
  fail "systemd-analyze --user unit-paths does not list /usr/local/lib/systemd/user"
DESTDIR=$work/root cmake --build "$work/build-local" --target uninstall >/dev/null
left=$([ ! -d "$work/root" ] || (cd "$work/root" && find . ! -name . | sort))
[ -z "$left" ] || fail "the /usr/local uninstall left: $left"
echo "passed: home install and uninstall; /usr/local layout"
