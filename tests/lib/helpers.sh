# shellcheck shell=sh
# Sourced by the shell tests: how they skip, fail and find their tools.
#
# The tests' shared support is this folder, tests/lib. A sourced file cannot
# see its own path, so every caller first sets lib to it, from its own path:
#   lib=$(cd "$(dirname "$0")/../lib" && pwd)
#   . "$lib/helpers.sh"
# and the files here find each other through $lib alone (never through the
# caller's $0), refusing to start when it is not set.

# Exits 77, which CTest counts as skipped, with one line saying why; with
# CI=true, where everything must run, fails instead.
skip_because() {
  echo "skipped: $1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

# Skips, saying what is missing ($1) and the package to install ($2).
skip() {
  skip_because "$1 (apt-get install $2)"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Skips unless every TOOL:PACKAGE pair names a tool on PATH (or an absolute path).
need_commands() {
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || skip "${tool%%:*} is missing" "${tool#*:}"
  done
}

# Usage: check_silent CHECKER [ARGUMENT...]
# Runs a checker of a file (desktop-file-validate, shellcheck, groff -ww):
# any word from it fails the test, since such checkers warn about much and fail
# on little. The failure names the command and gives what it said.
check_silent() {
  output=$("$@" 2>&1) || fail "$* said: $output"
  [ -z "$output" ] || fail "$* said: $output"
}

# The clean-room package builds (sbuild in its unshare mode, as root): skips
# unless this runs as root with a range of sub-UIDs, and SOURCE is the top of a
# git checkout with a HEAD, since the source package is a clean export of it.
need_clean_room() {
  [ "$(id -u)" -eq 0 ] || skip_because "the clean-room build runs as root (sbuild's unshare mode)"
  grep -qs '^root:' /etc/subuid ||
    skip_because "root has no sub-UID range for sbuild's unshare mode (usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root)"
  # The checkout's own top, not a repository that merely holds the folder.
  top=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null || true)
  if [ -z "$top" ] || [ "$top" != "$(cd "$1" && pwd -P)" ] ||
    ! git -C "$1" rev-parse --verify -q HEAD >/dev/null; then
    skip_because "$1 is not a git checkout: the source package is a clean export of its HEAD"
  fi
}

# Usage: dir=$(short_dir NAME)
# A folder for what needs a short path (a socket's, at most 108 bytes) or one
# without white space (for autopkgtest, kbuild, LD_PRELOAD), which the build
# folder need not give: a new one where NAME ends in XXXXXX, as mktemp makes
# it, else one of that name made anew (a path that stays the same from run to
# run). Under CTest it is made in this build's own folder in /tmp,
# BATTERY_WATCH_SHORT_TMP, beside a file NAME.owner with the test's process;
# the test short-tmp.remove, which CTest runs after every test that needs one,
# removes those of the tests that have ended (remove_short_dirs), whatever
# ended them. Run by hand, a test gets it in /tmp, and its own trap removes it.
short_dir() {
  short=/tmp/battery-watch-$1
  if [ -n "${BATTERY_WATCH_SHORT_TMP:-}" ]; then
    # shellcheck disable=SC2174 # below /tmp, the one folder made is the last
    mkdir -p -m 700 "$BATTERY_WATCH_SHORT_TMP"
    if [ -h "$BATTERY_WATCH_SHORT_TMP" ] || [ ! -O "$BATTERY_WATCH_SHORT_TMP" ]; then
      fail "$BATTERY_WATCH_SHORT_TMP is not a folder of this user's own"
    fi
    short=$BATTERY_WATCH_SHORT_TMP/$1
  fi
  case $1 in
    *XXXXXX) short=$(mktemp -d "$short") ;;
    *)
      rm -rf "$short"
      mkdir -m 700 "$short"
      ;;
  esac
  [ -z "${BATTERY_WATCH_SHORT_TMP:-}" ] || echo "$$" >"$short.owner"
  printf '%s\n' "$short"
}

# Usage: remove_short_dirs: removes the folders that short_dir made for tests
# whose process has ended, and BATTERY_WATCH_SHORT_TMP once it is empty: a test
# of another CTest run of the same build may still be using its own.
remove_short_dirs() {
  [ -d "${BATTERY_WATCH_SHORT_TMP:?}" ] || return 0
  for owner in "$BATTERY_WATCH_SHORT_TMP"/*.owner; do
    [ -f "$owner" ] || continue
    [ -d "/proc/$(cat "$owner")" ] || rm -rf "${owner%.owner}" "$owner"
  done
  rmdir "$BATTERY_WATCH_SHORT_TMP" 2>/dev/null || true
}

# Usage: weekly_root SUITE TARGET [OPTION | SOURCE]...
# Makes TARGET, a root of the Debian SUITE, with mmdebstrap --quiet and the
# given options and sources: a tarball where its name ends in .tar or .tar.gz
# (mmdebstrap takes the format from the ending), else a folder. One that is
# there and less than a week old is kept: the archive moves on, so the tests'
# chroots and roots are made again once a week. It is made beside TARGET under
# another name and moved into place once whole, so that a run cut short leaves
# nothing that looks made; mmdebstrap's output is kept in TARGET.log, and its
# end shown when it fails.
weekly_root() {
  weekly_suite=$1 weekly_target=$2
  shift 2
  case $weekly_target in
    *.tar | *.tar.gz) weekly_stamp=$weekly_target ;;
    *) weekly_stamp=$weekly_target/.made ;;
  esac
  [ ! -e "$weekly_stamp" ] || [ -n "$(find "$weekly_stamp" -mtime +6)" ] || return 0
  echo "making $(basename "$weekly_target") with mmdebstrap"
  weekly_partial=$(dirname "$weekly_target")/partial-$(basename "$weekly_target")
  rm -rf "$weekly_target" "$weekly_partial"
  mmdebstrap --quiet "$weekly_suite" "$weekly_partial" "$@" >"$weekly_target.log" 2>&1 ||
    { tail -n 30 "$weekly_target.log"; fail "mmdebstrap of $weekly_suite for $(basename "$weekly_target")"; }
  [ "$weekly_stamp" = "$weekly_target" ] || touch "$weekly_partial/.made"
  mv "$weekly_partial" "$weekly_target"
}

# Usage: source_package SOURCE RUN SUITE
# The Debian source package for SUITE of what SOURCE, a git checkout, has
# committed at HEAD (a tree that was built would pack its build folders): a
# clean export in RUN/battery-watch, which debian/backport makes the backport
# for SUITE unless it is sid (debian/ is the upload to unstable), then built
# with dpkg-source -b in RUN. Sets dsc to the .dsc's path and version to its
# Version.
source_package() {
  git -C "$1" diff --quiet HEAD 2>/dev/null ||
    echo "note: the package is built from HEAD; uncommitted changes are not in it"
  git -C "$1" archive --prefix=battery-watch/ HEAD | tar -x -C "$2"
  [ "$3" = sid ] || TMPDIR=$2 "$2/battery-watch/debian/backport" "$3" "$2/battery-watch" >/dev/null
  (cd "$2" && dpkg-source -b battery-watch >/dev/null)
  dsc=$(ls "$2"/battery-watch_*.dsc)
  # shellcheck disable=SC2034 # for the caller
  version=$(sed -n 's/^Version: //p' "$dsc")
}

# Sets $sources to the machine's apt sources file: Debian 12's debian.sources,
# else the older sources.list (which may not be there either).
find_apt_sources() {
  sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$sources" ] || sources=/etc/apt/sources.list
}

# Sets $sources to the machine's apt sources file and $mirror to its first
# Debian mirror, for the chroots; skips without one.
find_debian_mirror() {
  find_apt_sources
  if [ "$sources" = /etc/apt/sources.list.d/debian.sources ]; then
    mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$sources" | head -n 1)
  else
    mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm/ { print ($2 ~ /^\[/ ? $3 : $2); exit }' "$sources" 2>/dev/null)
  fi
  [ -n "$mirror" ] || skip_because "no Debian mirror in $sources"
}

# Usage: binfmt_name QEMU BINFMT_DIR
# The name of the cross tests' binfmt_misc entry for qemu-QEMU-static, which
# cross_test.sh binfmt-on registers for the build folder BINFMT_DIR: it holds a
# checksum of the folder, so that two build folders keep apart.
binfmt_name() {
  echo "battery-watch-test-$1-$(printf %s "$2" | cksum | cut -d' ' -f1)"
}

# Usage: work=$(fresh_dir DIR)
# Empties the folder DIR, making it where it is not there, and prints its
# absolute path.
fresh_dir() {
  rm -rf "$1" && mkdir -p "$1" && (cd "$1" && pwd)
}

# Usage: wait_for CONDITION [SECONDS]
# Waits for CONDITION, shell code that is evaluated afresh at each try (so it
# is written in single quotes), to succeed: up to SECONDS (20 by default),
# every tenth of a second; fails when it never did.
wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt "$((${2:-20} * 10))" ] || return 1
    sleep 0.1
  done
}

# Usage: wait_for_file FILE [SECONDS]
# Waits for FILE to be there and not empty, as wait_for does.
wait_for_file() {
  # shellcheck disable=SC2034 # the condition that wait_for expands reads it
  waited_file=$1
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for '[ -s "$waited_file" ]' "${2:-20}"
}

# Usage: with_fake_sys [-i] DIR COMMAND [ARGUMENT...]
# Runs COMMAND with DIR/sys shown as /sys by umockdev's preload library, the
# path in $preload (and AddressSanitizer told that it comes first). With -i it
# runs through env -i, in an environment of PATH and these alone, to which
# COMMAND may add NAME=VALUE words before its name, as env takes them. When
# COMMAND is exec, it takes the place of the shell: `with_fake_sys DIR exec
# PROGRAM &` makes $! the program's pid.
with_fake_sys() {
  fake_sys_clean=no
  [ "$1" != -i ] || { fake_sys_clean=yes; shift; }
  fake_sys_dir=$1
  shift
  if [ "$fake_sys_clean" = no ]; then
    LD_PRELOAD=${preload:?} UMOCKDEV_DIR=$fake_sys_dir ASAN_OPTIONS=verify_asan_link_order=0 "$@"
    return
  fi
  fake_sys_exec=
  [ "$1" != exec ] || { fake_sys_exec='exec'; shift; }
  $fake_sys_exec env -i PATH="$PATH" LD_PRELOAD="${preload:?}" UMOCKDEV_DIR="$fake_sys_dir" \
    ASAN_OPTIONS=verify_asan_link_order=0 "$@"
}

# Prints the first of the given paths that exists (of a pattern's matches,
# say); fails when none does.
first_existing() {
  for path in "$@"; do
    [ ! -e "$path" ] || { printf '%s\n' "$path"; return 0; }
  done
  return 1
}

# The fields of /proc/PID/stat after the process's name, from its state letter
# on; the name, in brackets, may itself hold spaces and brackets.
stat_after_name() {
  fields=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  printf '%s\n' "${fields##*) }"
}

# Succeeds while process PID runs (one that has ended but was not waited for
# reads Z in /proc).
alive() {
  kill -0 "$1" 2>/dev/null && [ "$(stat_after_name "$1" | cut -d' ' -f1)" != Z ]
}

# Processes named NAME whose parent is PARENT, by pid.
children() {
  for file in /proc/[0-9]*/stat; do
    line=$(cat "$file" 2>/dev/null) || continue
    name=${line#*(} rest=${line##*) }
    name=${name%)*} rest=${rest#* }
    [ "${rest%% *}" != "$1" ] || [ "$name" != "$2" ] || echo "${line%% *}"
  done
}

# verify_unit [--man] UNIT [STAGING_ROOT]: systemd-analyze --user verify of
# UNIT (a file, or a name on the user manager's path), with the short runtime
# folder in XDG_RUNTIME_DIR; --man checks its Documentation= pages too. Prints
# the complaints and fails when there is one. The checker also loads every unit
# that the machine enables for all users, and what it says of those (two
# notification servers that claim one bus name, say) is the machine's business:
# only the exit status and the lines that name UNIT count. With the install
# staged under STAGING_ROOT (a prefix outside the build folder, such as a
# package build's /usr), a command that is not at its real path but is staged
# there is let pass.
verify_unit() {
  man=no
  [ "$1" != --man ] || { man=yes; shift; }
  unit=$1 staged=${2:-}
  status=0
  output=$(systemd-analyze --user verify --man="$man" "$unit" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    printf 'systemd-analyze verify: status %s\n%s\n' "$status" "$output"
    return 1
  fi
  missing=": No such file or directory"
  complaints=$(printf '%s\n' "$output" | while IFS= read -r line; do
    case $line in
      *"${unit##*/}"*) ;;
      *) continue ;;
    esac
    case $line in
      *": Command "*" is not executable$missing")
        command=${line#*: Command }
        command=${command% is not executable"$missing"}
        [ -z "$staged" ] || [ ! -x "$staged$command" ] || continue
        ;;
    esac
    printf '%s\n' "$line"
  done)
  [ -z "$complaints" ] || { printf '%s\n' "$complaints"; return 1; }
}

# A desktop entry's Exec= as a reader of the format takes it apart: the
# string escapes first, then the quoting of each argument and %%. One argument
# a line.
entry_exec() {
  sed -n 's/^Exec=//p' "$1" | awk '{
    line = ""
    for (i = 1; i <= length($0); i++) {
      c = substr($0, i, 1)
      if (c == "\\") {
        e = substr($0, ++i, 1)
        c = e == "s" ? " " : e == "n" ? "\n" : e == "t" ? "\t" : e == "r" ? "\r" : e == "\\" ? "\\" : "\\" e
      }
      line = line c
    }
    argument = ""; quoted = 0; started = 0
    for (i = 1; i <= length(line); i++) {
      c = substr(line, i, 1)
      if (quoted && c == "\\") { c = substr(line, ++i, 1) }
      else if (c == "\"") { quoted = !quoted; started = 1; continue }
      else if (!quoted && c == " ") { if (started) print argument; argument = ""; started = 0; continue }
      else if (c == "%") { c = substr(line, ++i, 1); if (c != "%") c = "%" c }
      argument = argument c; started = 1
    }
    if (started) print argument
  }'
}
