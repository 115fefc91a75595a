# Sourced by the other scripts: makes sure Debian packages are installed.

# Prints those of the named packages that are not installed.
missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: trust the machine
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      printf '%s\n' "$package"
  done
}

# Installs the named packages that are missing: with apt-get as root, else
# through sudo. Fails, naming them, when neither can be done.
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
  echo "installing $missing" >&2
  $apt_get update -qq
  # shellcheck disable=SC2086 # one word a package
  DEBIAN_FRONTEND=noninteractive $apt_get install -y -qq --no-install-recommends $missing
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
