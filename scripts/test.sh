#!/bin/sh
# Builds battery-watch and runs every test: a debug build with warnings as
# errors, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/packages.sh

require_packages cmake g++ ninja-build libgtest-dev
# The end-to-end tests run the installed watcher against a fake /sys, with the
# desktop's real notify-send and a real notification server under Xvfb; others
# check the systemd unit, the autostart entry, the manual and the package.
want_packages umockdev || true
want_packages xvfb dbus-daemon dbus-bin dunst libnotify-bin imagemagick fonts-dejavu-core || true
# The notification servers of other desktops: mako under sway, GNOME Shell, xfce4-notifyd.
want_packages sway mako-notifier grim gnome-shell gjs xfce4-notifyd xfconf || true
want_packages systemd desktop-file-utils groff-base dpkg-dev file || true
# A real systemd user manager with its user bus, lintian for the package, and a
# shell linter for the autostart script.
want_packages dbus-user-session lintian shellcheck || true
# QEMU and busybox for the VM that runs the watcher on Debian's own kernel, and
# what builds its test_power driver (the kernel and its headers are unpacked
# into the build folder, not installed).
want_packages qemu-system-x86 busybox-static make gcc-12 xz-utils libelf1 || true
# Debian's cross compilers and qemu-user for the builds and tests on the other
# Debian architectures, and arch-test for the i386 chroot.
want_packages g++-i686-linux-gnu g++-s390x-linux-gnu g++-arm-linux-gnueabihf \
  g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-mipsel-linux-gnu g++-mips64el-linux-gnuabi64 \
  g++-powerpc64le-linux-gnu googletest qemu-user-static arch-test || true
# The Debian source package's clean-room build, as root: sbuild's unshare mode
# needs a range of sub-UIDs for root.
if want_packages sbuild mmdebstrap uidmap autopkgtest piuparts debhelper devscripts git &&
  [ "$(id -u)" -eq 0 ] && ! grep -qs '^root:' /etc/subuid; then
  usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
fi

if want_packages clang-format && git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror
fi

# Each run's skipped tests, with the line that says why, for the summary at the end.
skips=$(mktemp)
trap 'summarise_skips; rm -f "$skips"' EXIT
note_skips() {
  log=build/$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  # A shell test says "skipped: <why>"; a GoogleTest one prints "...: Skipped" and
  # its message on the next line.
  awk -v run="$1" '
    / Test: / { test = $3 }
    next_is_why { print run ": " test ": " $0; next_is_why = 0 }
    /^skipped: / { print run ": " test ": " substr($0, 10) }
    /: Skipped$/ { next_is_why = 1 }
  ' "$log" >>"$skips"
}
summarise_skips() {
  if [ -s "$skips" ]; then
    echo "Skipped tests, and what they need:"
    sed 's/^/  /' "$skips"
  fi
}
run_workflow() {
  status=0
  cmake --workflow --preset "$1" || status=$?
  note_skips "$2"
  return "$status"
}
run_workflow test dev
run_workflow test-asan asan

# Static checks of the program's own code (the dev build made compile_commands.json).
sources="main/main.cc $(git ls-files 'watch/*.cc' 'platform/*.cc' 2>/dev/null || ls watch/*.cc platform/*.cc)"
if want_packages cppcheck; then
  # shellcheck disable=SC2086 # one word a file
  cppcheck --enable=warning,performance,portability,style --suppress=useStlAlgorithm \
    --std=c++20 --error-exitcode=1 --inline-suppr --quiet -I. $sources
  echo "cppcheck: clean"
fi
if want_packages clang-tidy-19; then
  # shellcheck disable=SC2086
  clang-tidy-19 -p build/dev --quiet $sources 2>/dev/null
  echo "clang-tidy-19: clean"
fi

# The battery reader under libFuzzer for a bounded time (FUZZ_SECONDS, 60 by default).
if want_packages clang-19 libclang-rt-19-dev; then
  fuzz/run.sh "${FUZZ_SECONDS:-60}"
fi
