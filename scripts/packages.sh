# shellcheck shell=sh
# Sourced by the other scripts: makes sure Debian packages are installed.

# The Debian packages of each part of the test run, one line a part: its name,
# then its packages. scripts/test.sh installs every line's packages in one step
# at its start (bench/run.sh's too, so that CI installs once). To add a part,
# add a line; to give a part another package, add it to its line. A part whose
# packages are missing (for a user without sudo) is not run, or its tests skip
# with one line that names what to install.
test_packages() {
  cat <<'EOF'
build      cmake g++ ninja-build libgtest-dev
format     clang-format git
e2e        umockdev
desktop    xvfb dbus-daemon dbus-bin dunst libnotify-bin imagemagick fonts-dejavu-core
desktop    sway mako-notifier grim gnome-shell gjs xfce4-notifyd xfconf
dist       systemd desktop-file-utils groff-base dpkg-dev file shellcheck
session    dbus-user-session
kernel     qemu-system-x86 busybox-static make gcc-12 xz-utils libelf1
package    sbuild mmdebstrap uidmap autopkgtest piuparts lintian debhelper devscripts git
static     cppcheck clang-tidy-19
fuzz       clang-19 libclang-rt-19-dev
bench      strace valgrind
EOF
}

# The packages of the named parts of test_packages, or of all of them.
packages_of() {
  test_packages | awk -v parts=" $* " 'parts == "  " || index(parts, " " $1 " ") {
    for (i = 2; i <= NF; i++) if (!seen[$i]++) print $i
  }'
}

# Prints those of the named packages that are not installed.
missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: trust the machine
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      printf '%s\n' "$package"
  done
}

# The command that runs apt-get as root: apt-get itself, or through sudo; none
# (status 1) when neither can be done.
apt_get_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    echo apt-get
  elif command -v sudo >/dev/null 2>&1; then
    echo "sudo apt-get"
  else
    return 1
  fi
}

# Installs the named packages that are missing, with one apt-get update and one
# apt-get install: as root, else through sudo (one password prompt). Fails,
# naming them, when neither can be done or the install fails.
require_packages() {
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  if ! apt_get=$(apt_get_as_root); then
    echo "battery-watch needs these Debian packages: $missing" >&2
    echo "install them as root: apt-get install $missing" >&2
    return 1
  fi
  echo "installing $missing" >&2
  $apt_get -o DPkg::Lock::Timeout=900 update -qq || return
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive $apt_get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $missing
}

# Installs the named packages when running as root; otherwise prints one line
# for those that are missing and returns 1, so that the caller can skip.
want_packages() {
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    require_packages "$@"
    return
  fi
  echo "skipping what needs $missing: install with apt-get install $missing" >&2
  return 1
}
