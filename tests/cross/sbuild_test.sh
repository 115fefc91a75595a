#!/bin/sh
# Usage: sbuild_test.sh i386|s390x SOURCE_DIR WORK_DIR BINFMT_DIR
#
# Builds the Debian source package of HEAD, as its bookworm backport
# (debian/backport), for another architecture as the distribution does, its
# tests run by dh_auto_test included: for i386 natively
# in an i386 chroot (sbuild --arch=i386); for s390x as a cross build in an
# amd64 chroot (sbuild --host=s390x --profiles=cross) whose tests run under
# qemu-user through the binfmt_misc entry that cross_test.sh registers
# (DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries). The cross chroot has no
# security archive, whose libc6 may be newer for amd64 than for s390x. Each
# chroot tarball stays in WORK_DIR/cache, made again once a week.
# Exits 77 (skipped) without root, a sub-UID range for root, a tool or a git
# checkout, unless CI=true.
set -eu
arch=$1 source=$2 work=$3 binfmt_dir=$4

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
need_commands sbuild:sbuild mmdebstrap:mmdebstrap dpkg-source:dpkg-dev newuidmap:uidmap git:git \
  arch-test:arch-test
need_clean_room "$source"
[ "$(dpkg --print-architecture)" = amd64 ] || skip_because "the builds for $arch start from amd64"
find_debian_mirror

case $arch in
i386)
  chroot_arch=i386
  set -- --arch=i386
  ;;
s390x)
  # The entry that cross_test.sh binfmt-on registers.
  [ -e "/proc/sys/fs/binfmt_misc/$(binfmt_name s390x "$binfmt_dir")" ] ||
    skip_because "no binfmt_misc entry for qemu-s390x-static (as root, with qemu-user-static)"
  chroot_arch=amd64,s390x
  set -- --host=s390x --profiles=cross
  ;;
*) fail "unknown architecture $arch" ;;
esac

mkdir -p "$work/cache"
work=$(cd "$work" && pwd)
run=$work/run
rm -rf "$run"
mkdir -p "$run/out"

tarball=$work/cache/bookworm-$arch.tar.gz
weekly_root bookworm "$tarball" --variant=buildd --architectures="$chroot_arch" \
  "deb $mirror bookworm main" "deb $mirror bookworm-updates main"

# debian/ is the upload to unstable; bookworm builds its backport.
source_package "$source" "$run" bookworm

(cd "$run/out" && DEB_BUILD_OPTIONS=crossbuildcanrunhostbinaries sbuild --dist=bookworm-backports \
  --chroot-mode=unshare --chroot="$tarball" --build-dir="$run/out" --no-source \
  --no-run-lintian --no-run-autopkgtest --no-run-piuparts "$@" "$dsc" >"$run/sbuild.out" 2>&1) ||
  { tail -n 60 "$run/sbuild.out"; fail "sbuild $*"; }
log=$(find "$run/out" -maxdepth 1 -name "battery-watch_${version}_*.build" | head -n 1)
[ -n "$log" ] || { tail -n 60 "$run/sbuild.out"; fail "sbuild wrote no log"; }
grep -qx 'Status: successful' "$log" || { tail -n 60 "$log"; fail "sbuild $* failed (the log: $log)"; }
# dh_auto_test ran the tests rather than leaving them out.
passed=$(grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$log" || true)
[ -n "$passed" ] || { tail -n 60 "$log"; fail "dh_auto_test ran no tests (the log: $log)"; }
echo "sbuild $*: $passed"
grep -E '^(Build-Time|Package-Time): ' "$log" | tr '\n' ' '
echo
[ -f "$run/out/battery-watch_${version}_$arch.deb" ] || fail "no battery-watch_${version}_$arch.deb"
