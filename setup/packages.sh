# shellcheck shell=sh
# The project's one table of Debian packages, and the step that installs them:
# sourced by what a person runs (scripts/, bench/run.sh), by CI (.ci/run) and by
# the tests that check the step or need to know what a part needs, each from
# this folder, setup/, which belongs to none of them.

# The Debian packages of each part of the test run on the machine, one line a
# part: its name, then its packages. None of them switches anything on for the
# machine's users; the notification servers and the session's pieces do (user
# units, D-Bus activation files, autostart entries), so the desktop and session
# tests run in a root of their own that mmdebstrap makes from
# tests/desktop/packages, and nothing of theirs is installed here. scripts/test.sh installs every line's packages in one step
# at its start (bench/run.sh's too, so that CI installs once). To add a part,
# add a line; to give a part another package, add it to its line. A part whose
# packages are missing (for a user without sudo) is not run, or its tests skip
# with one line that names what to install.
test_packages() {
  cat <<'EOF'
build      cmake g++ ninja-build libgtest-dev
format     clang-format git
e2e        umockdev libnotify-bin
root       mmdebstrap
dist       systemd desktop-file-utils groff-base dpkg-dev file shellcheck
kernel     qemu-system-x86 busybox-static make gcc-12 xz-utils libelf1
package    sbuild mmdebstrap uidmap autopkgtest piuparts lintian debhelper devscripts git
static     cppcheck clang-tidy-19
fuzz       clang-19 libclang-rt-19-dev
bench      strace valgrind
cross      g++-i686-linux-gnu g++-s390x-linux-gnu g++-arm-linux-gnueabihf g++-aarch64-linux-gnu
cross      g++-arm-linux-gnueabi g++-mipsel-linux-gnu g++-mips64el-linux-gnuabi64
cross      g++-powerpc64le-linux-gnu googletest qemu-user-static arch-test
EOF
}

# The packages of the named parts of test_packages, or of all of them.
# shellcheck disable=SC2120 # the parts are named by the callers, or none for all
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

# Prints, on one line, the installed packages that installing the named ones
# upgrades: apt-get writes an upgrade as "Inst NAME [INSTALLED] (NEW ...)".
upgrades_for() {
  # shellcheck disable=SC2086 # one word a package
  $apt_get install -s -qq --no-install-recommends --no-upgrade "$@" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' | tr '\n' ' '
}

# Installs the named packages that are missing, and only those, together with
# the newer versions of installed packages that they need, as apt-get install
# resolves them: with apt-get as root, else through sudo. Nothing else is
# upgraded (no apt-get upgrade), and one line before the install names the
# installed packages that it upgrades. Fails, naming them, when neither root nor
# sudo can install them, and with apt's reason when one cannot be installed.
require_packages() {
  missing=$(missing_packages "$@" | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  if ! apt_get=$(apt_get_as_root); then
    echo "battery-watch needs these Debian packages: ${missing% }" >&2
    echo "install them as root: apt-get install ${missing% }" >&2
    return 1
  fi
  $apt_get -o DPkg::Lock::Timeout=900 update -qq || return
  # shellcheck disable=SC2086 # one word a package
  upgrades=$(upgrades_for $missing)
  [ -z "$upgrades" ] ||
    echo "upgrading, as the packages to install need: ${upgrades% }" >&2
  echo "installing ${missing% }" >&2
  links_before=$(user_unit_links)
  # shellcheck disable=SC2086 # one word a package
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
}

# The links in /etc/systemd/user that enable a user unit for every user.
user_unit_links() {
  find /etc/systemd/user \( -path '*.wants/*' -o -path '*.requires/*' -o -path '*.upholds/*' \) \
    2>/dev/null | sort
}

# The clean-room package build, as root: sbuild's unshare mode needs a range of
# sub-UIDs for root.
let_root_build_packages() {
  if [ "$(id -u)" -eq 0 ] && [ -z "$(missing_packages sbuild uidmap)" ] &&
    ! grep -qs '^root:' /etc/subuid; then
    usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root
  fi
}

# The test command's install step: every part's packages, in one apt-get update
# and one apt-get install (with sudo, one password prompt), upgrading only what
# they need and switching nothing on for the machine's users.
install_test_packages() {
  # shellcheck disable=SC2046,SC2119 # one word a package; every part
  require_packages $(packages_of)
  installed=$?
  let_root_build_packages
  return "$installed"
}
