#!/bin/sh
# Usage: installed_files_test.sh unit|unit-among-others FILE [STAGING_ROOT]
#        installed_files_test.sh autostart|script|manual FILE...
#        installed_files_test.sh version CHANGELOG VERSION
# Checks the files that start the watcher and document it, as the desktop's own
# tools would read them; and that the package's changelog is at the project's
# version (or a backport's of it). Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
kind=$1 file=$2
shift

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
case $kind in
  unit)
    need_commands systemd-analyze:systemd
    XDG_RUNTIME_DIR=$(short_dir runtime.XXXXXX)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    verify_unit "$file" "${2:-}" || exit 1
    ;;
  unit-among-others)
    # The unit beside two notification servers' units that the machine enables
    # for all users, and that claim the same bus name: the checker complains of
    # them, and the unit must still pass. They are planted in /etc/systemd/user
    # of a mount namespace of our own, over the machine's.
    need_commands systemd-analyze:systemd unshare:util-linux
    if [ "${3:-}" != --inside ]; then
      for namespace in "--map-root-user --mount" --mount; do
        # shellcheck disable=SC2086 # one word an option
        if unshare $namespace true 2>/dev/null; then
          exec unshare $namespace "$0" "$kind" "$file" "${2:-}" --inside
        fi
      done
      skip_because "no mount namespace of our own (unshare --mount) for the planted units"
    fi
    mount -t tmpfs battery-watch-test /etc/systemd/user
    mkdir /etc/systemd/user/graphical-session.target.wants
    for server in one-notifier other-notifier; do
      printf '[Service]\nType=dbus\nBusName=org.freedesktop.Notifications\nExecStart=/bin/true\n' \
        >"/etc/systemd/user/$server.service"
      ln -s "../$server.service" /etc/systemd/user/graphical-session.target.wants/
    done
    XDG_RUNTIME_DIR=$(short_dir runtime.XXXXXX)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    # The planted conflict must be seen, or this checks nothing.
    systemd-analyze --user verify --man=no "$file" 2>&1 | grep -q "same bus name" ||
      fail "systemd-analyze verify did not load the planted units"
    verify_unit "$file" "${2:-}" || exit 1
    ;;
  autostart)
    need_commands desktop-file-validate:desktop-file-utils
    check_silent desktop-file-validate "$file"
    ;;
  script)
    need_commands shellcheck:shellcheck
    for script in "$@"; do
      check_silent shellcheck --shell=sh "$script"
    done
    ;;
  manual)
    need_commands groff:groff-base
    for page in "$@"; do
      LC_ALL=C.UTF-8 check_silent groff -man -Tutf8 -ww -z "$page"
    done
    ;;
  version)
    newest=$(sed -n '1s/^battery-watch (\([^)]*\)).*/\1/p' "$file")
    # The version itself, or a backport's of it (debian/backport).
    case $newest in
      "$2" | "$2~bpo"[1-9]*+[1-9]*) ;;
      *) fail "the changelog's newest version is '$newest', the project's $2" ;;
    esac
    ;;
esac
echo "passed: $kind"
