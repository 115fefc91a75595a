#!/bin/sh
# Usage: root.sh make CACHE LIST
#        root.sh run CACHE LIST SOURCE_DIR BUILD_DIR COMMAND [ARGUMENT...]
#
# The desktop and session tests' own Debian 12 root, so that the notification
# servers and the session pieces they need are never installed on the machine.
#
# make: makes the root with mmdebstrap from the packages of LIST (one a line,
# "#" starts a comment) and apt's sources on this machine, in CACHE/<key>/root,
# where the key is a checksum of the list, the sources and the recipe below. A root
# of that key that is already there is kept; the others are removed. Then
# checks, through `run`, that every package of the list is in it and that the
# machine's own programs are not.
#
# run: runs COMMAND inside that root, as root, in mount, PID, IPC and network
# namespaces of its own (with a loopback of its own): the root is seen through
# an overlay whose writable layer is a tmpfs of the command's own (so nothing it
# writes stays, /tmp and /run included), with a fresh /proc, the machine's /dev
# (a /dev/shm of its own) and /sys, and SOURCE_DIR and BUILD_DIR at their own
# paths. Everything the command started ends with it.
#
# Both need root; without it they skip with one line (exit 77), and fail
# instead when CI=true.
set -eu
action=$1 cache=$2 list=$3
shift 3

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# The machine's apt sources, which the root is made from.
find_apt_sources

# The packages of the list, one a line.
packages() {
  sed 's/#.*//' "$list" | tr -s ' \t' '\n' | sed '/^$/d'
}

# How the root is made: mmdebstrap's options. Without documentation, which no
# test reads; recommended packages are left out, as on the machine.
recipe="--variant=apt --dpkgopt=path-exclude=/usr/share/doc/*"
recipe="$recipe --dpkgopt=path-exclude=/usr/share/man/* --dpkgopt=path-exclude=/usr/share/info/*"

# The root's key: the list's packages, the sources and the recipe.
key() {
  { packages; cat "$sources"; echo "$recipe"; } | sha256sum | cut -c1-16
}

[ "$(id -u)" -eq 0 ] ||
  skip_because "the desktop and session tests run in a root of their own, which needs root"
[ -f "$list" ] || fail "no package list at $list"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
dir=$cache/$(key)

case $action in
  make)
    need_commands mmdebstrap:mmdebstrap flock:util-linux
    [ -f "$sources" ] || skip_because "no apt sources in /etc/apt to make the root from"
    exec 9>"$cache/lock"
    flock 9
    if [ ! -f "$dir/made" ]; then
      for old in "$cache"/*/; do
        [ "$old" = "$dir/" ] || rm -rf "$old"
      done
      rm -rf "$dir"
      mkdir -p "$dir/scratch"
      echo "making the root of the desktop tests: $(packages | wc -l) packages of $list"
      start=$(date +%s)
      set -f # the recipe's patterns are dpkg's
      # shellcheck disable=SC2086 # one word an option
      if ! mmdebstrap --quiet $recipe --include="$(packages | paste -sd, -)" \
          bookworm "$dir/root" "$sources" >"$dir/mmdebstrap.log" 2>&1; then
        tail -n 40 "$dir/mmdebstrap.log"
        rm -rf "$dir/root"
        fail "mmdebstrap could not make the root"
      fi
      set +f
      echo "made in $(($(date +%s) - start)) s: $(du -sm "$dir/root" | cut -f1) MiB"
      touch "$dir/made"
    fi
    flock -u 9
    # The root holds every package of the list, and nothing of the machine:
    # ctest, which runs this, is not in it.
    # shellcheck disable=SC2016,SC2046 # expanded inside; one word a package
    "$self" run "$cache" "$list" / / sh -c '
      missing=
      for package in "$@"; do
        dpkg-query -W -f="\${Status}\n" "$package" 2>/dev/null | grep -q "^install ok installed$" ||
          missing="$missing $package"
      done
      [ -z "$missing" ] || { echo "FAIL: not in the root:$missing" >&2; exit 1; }
      ! command -v ctest >/dev/null ||
        { echo "FAIL: the machine is seen from the root" >&2; exit 1; }
      echo "the root has the $# packages of the list, and not the machine'"'"'s programs"
    ' sh $(packages)
    ;;
  run)
    source_dir=$1 build_dir=$2
    shift 2
    [ -f "$dir/made" ] ||
      fail "the desktop tests' root for $list is not made (the test desktop.root makes it)"
    need_commands unshare:util-linux pivot_root:util-linux
    # Inside the namespaces: the overlay on the tmpfs, its mounts, and the
    # switch to it. Relative paths keep the overlay's options free of the
    # folders' names, which may hold commas.
    # shellcheck disable=SC2016 # expanded inside
    exec unshare --mount --pid --ipc --net --fork --kill-child --propagation private sh -c '
      set -eu
      dir=$1 source_dir=$2 build_dir=$3 here=$4
      shift 4
      # Loopback, for servers that talk to themselves over it.
      ip link set lo up 2>/dev/null || true
      cd "$dir"
      mount -t tmpfs -o mode=0755 desktop-root scratch
      mkdir scratch/upper scratch/work scratch/root
      mount -t overlay -o lowerdir=root,upperdir=scratch/upper,workdir=scratch/work \
        desktop-root scratch/root
      new=$dir/scratch/root
      mount -t proc proc "$new/proc"
      mount --rbind /dev "$new/dev"
      mount -t tmpfs -o mode=1777 shm "$new/dev/shm"
      mount --rbind /sys "$new/sys"
      for folder in "$source_dir" "$build_dir"; do
        [ "$folder" = / ] && continue
        mkdir -p "$new$folder"
        mount --bind "$folder" "$new$folder"
      done
      mkdir "$new/.machine"
      cd "$new"
      pivot_root . .machine
      umount -l /.machine
      rmdir /.machine
      cd "$here" 2>/dev/null || cd /
      "$@"
    ' sh "$dir" "$source_dir" "$build_dir" "$PWD" "$@"
    ;;
  *)
    fail "unknown action $action"
    ;;
esac
