#!/bin/sh
# Usage: dist_test.sh unit FILE [STAGING_ROOT]
#        dist_test.sh autostart|script|manual FILE...
#        dist_test.sh version CHANGELOG VERSION
# Checks the files that start the watcher and document it, as the desktop's own
# tools would read them; and that the package's changelog is at the project's
# version. Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
kind=$1 file=$2
shift

# shellcheck source=tests/shell_checks.sh
. "$(dirname "$0")/shell_checks.sh"
# Any word from the checker fails the test: they warn about much and fail on little.
check() {
  output=$("$@" 2>&1) || { printf '%s\n' "$output"; exit 1; }
  [ -z "$output" ] || { printf '%s\n' "$output"; exit 1; }
}

case $kind in
  unit)
    need_commands systemd-analyze:systemd
    runtime=$(mktemp -d)
    trap 'rm -rf "$runtime"' EXIT
    # With the install staged (a prefix outside the build folder, such as a
    # package build's /usr), the one complaint let pass is that a command is
    # not at its real path, where it is staged instead.
    staged=${2:-}
    status=0
    output=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user verify --man=no "$file" 2>&1) ||
      status=$?
    [ "$status" -eq 0 ] || [ -n "$output" ] || fail "systemd-analyze verify: status $status"
    missing=": No such file or directory"
    complaints=$(printf '%s\n' "$output" | while IFS= read -r line; do
      case $line in
        *": Command "*" is not executable$missing")
          command=${line#*: Command }
          command=${command% is not executable"$missing"}
          [ -z "$staged" ] || [ ! -x "$staged$command" ] || continue
          ;;
      esac
      [ -z "$line" ] || printf '%s\n' "$line"
    done)
    [ -z "$complaints" ] || { printf '%s\n' "$complaints"; exit 1; }
    ;;
  autostart)
    need_commands desktop-file-validate:desktop-file-utils
    check desktop-file-validate "$file"
    ;;
  script)
    need_commands shellcheck:shellcheck
    for script in "$@"; do
      check shellcheck --shell=sh "$script"
    done
    ;;
  manual)
    need_commands groff:groff-base
    for page in "$@"; do
      LC_ALL=C.UTF-8 check groff -man -Tutf8 -ww -z "$page"
    done
    ;;
  version)
    newest=$(sed -n '1s/^battery-watch (\([^)]*\)).*/\1/p' "$file")
    [ "$newest" = "$2" ] || fail "the changelog's newest version is '$newest', the project's $2"
    ;;
esac
echo "passed: $kind"
