# shellcheck shell=sh
# Sourced by the other scripts: makes sure Debian packages are installed.

# Prints those of the named packages that are not installed.
missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: trust the machine
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      printf '%s\n' "$package"
  done
}

# Prints, on one line, the installed packages that installing the named ones
# would upgrade: apt-get writes an upgrade as "Inst NAME [INSTALLED] (NEW ...)".
upgrades_for() {
  # shellcheck disable=SC2086 # one word a package
  $apt_get install -s -qq --no-install-recommends --no-upgrade "$@" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' | tr '\n' ' '
}

# Installs the named packages that are missing, and only those: with apt-get
# as root, else through sudo. It upgrades no installed package: a missing one
# that would need a newer version of an installed one is left out, with one
# line that names both (and the status is 1). Fails, naming them, when neither
# root nor sudo can install them.
require_packages() {
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    apt_get=apt-get
  elif command -v sudo >/dev/null 2>&1; then
    apt_get="sudo apt-get"
  else
    echo "battery-watch needs these Debian packages: $missing" >&2
    echo "install them as root: apt-get install $missing" >&2
    return 1
  fi
  $apt_get -o DPkg::Lock::Timeout=900 update -qq || return
  status=0
  # shellcheck disable=SC2086 # one word a package
  if [ -n "$(upgrades_for $missing)" ]; then
    keep=
    for package in $missing; do
      upgrades=$(upgrades_for "$package")
      if [ -n "$upgrades" ]; then
        echo "not installing $package: it needs newer versions of ${upgrades% }," \
          "and this upgrades nothing (apt-get upgrade first)" >&2
        status=1
      else
        keep="$keep $package"
      fi
    done
    # shellcheck disable=SC2086
    [ -z "$(upgrades_for $keep)" ] || keep=
    missing=$keep
  fi
  [ -n "${missing# }" ] || return 1
  echo "installing ${missing# }" >&2
  links_before=$(user_unit_links)
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $apt_get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends --no-upgrade $missing || return
  # A package may enable a user unit of its own for every user (gnupg's
  # gpg-agent and dirmngr sockets, which sbuild pulls in, do): the links that
  # this install made in /etc/systemd/user go again, as `systemctl --global
  # disable` would remove them, so that every session starts what it did.
  user_unit_links | while read -r link; do
    case "
$links_before
" in
      *"
$link
"*) ;;
      *)
        echo "disabling for every user what the install enabled: ${link#/etc/systemd/user/}" >&2
        ${apt_get%apt-get} rm -f "$link"
        ;;
    esac
  done
  return "$status"
}

# The links in /etc/systemd/user that enable a user unit for every user.
user_unit_links() {
  find /etc/systemd/user \( -path '*.wants/*' -o -path '*.requires/*' -o -path '*.upholds/*' \) \
    2>/dev/null | sort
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

# The test command's install step (scripts/test.sh): what its tests use on the
# machine, none of which switches anything on for its users. The notification
# servers and the session's pieces do (user units, D-Bus activation files,
# autostart entries), so they are not installed here: the desktop and session
# tests run in a root of their own, which mmdebstrap makes from
# tests/desktop/packages.
install_test_packages() {
  require_packages cmake g++ ninja-build libgtest-dev
  # The end-to-end tests run the installed watcher against a fake /sys; the
  # test of scripts/try.sh checks that it would find notify-send. The others
  # check the systemd unit, the autostart entry, the manual and the package.
  want_packages umockdev libnotify-bin || true
  want_packages systemd desktop-file-utils groff-base dpkg-dev file || true
  # The desktop and session tests' root.
  want_packages mmdebstrap || true
  # lintian for the package, and a shell linter for the autostart script.
  want_packages lintian shellcheck || true
  # QEMU and busybox for the VM that runs the watcher on Debian's own kernel, and
  # what builds its test_power driver (the kernel and its headers are unpacked
  # into the build folder, not installed).
  want_packages qemu-system-x86 busybox-static make gcc-12 xz-utils libelf1 || true
  # The Debian source package's clean-room build, as root: sbuild's unshare mode
  # needs a range of sub-UIDs for root.
  if want_packages sbuild mmdebstrap uidmap autopkgtest piuparts debhelper devscripts git &&
    [ "$(id -u)" -eq 0 ] && ! grep -qs '^root:' /etc/subuid; then
    usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
  fi
  # The formatting and static checks, and the fuzzer.
  want_packages clang-format cppcheck clang-tidy-19 clang-19 libclang-rt-19-dev || true
}
