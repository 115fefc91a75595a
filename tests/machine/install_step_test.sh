#!/bin/sh
# Usage: install_step_test.sh SOURCE_DIR WORK_DIR
#
# What the test command's install step (install_test_packages of
# setup/packages.sh) does to a machine, tried on a throwaway one: a Debian 12
# root with systemd, as a laptop has, made from bookworm alone, so that the newer
# versions of bookworm-updates and the security archive wait in its sources, as
# on a laptop that was not upgraded lately. The step runs in it as root with all of apt's sources of this
# machine; before and after, the test takes stock of what every user's session
# starts and of the installed packages, which must be the same:
# - the user units enabled for every user (the .wants, .requires and .upholds
#   of the user unit folders, everything in /etc/systemd/user, the presets);
# - the autostart entries in /etc/xdg/autostart;
# - the D-Bus session services that own org.freedesktop.Notifications;
# - the version of every installed package: packages may be added, and those
#   that the step's one line names as needed by them upgraded, but no other
#   upgraded and none removed.
# That on the root as made, where the step must install everything together
# with the newer versions that it needs (and name them), and again on the same
# root once it is upgraded, where it upgrades nothing.
# The root before the step is kept in WORK_DIR/cache as a tarball (made again
# after a week), and so are the packages the step downloads.
# Exits 77 (skipped) without root, mmdebstrap or apt's sources, unless CI=true.
set -eu
source=$1 work=$2

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
[ "$(id -u)" -eq 0 ] || skip_because "a throwaway root to install into needs root"
need_commands mmdebstrap:mmdebstrap unshare:util-linux
find_apt_sources
[ -f "$sources" ] || skip_because "no apt sources in /etc/apt"

mkdir -p "$work/cache/archives/partial"
work=$(cd "$work" && pwd)
root=$work/root
rm -rf "$root" "$work/before" "$work/after"

# A root of bookworm alone, from the machine's own sources.
awk '
  /^Suites:/ { printf "Suites:"; for (i = 2; i <= NF; i++) if ($i == "bookworm") printf " bookworm"; print ""; next }
  { print }
' "$sources" >"$work/bookworm-alone.sources"
[ "${sources##*.}" = sources ] ||
  awk '$1 == "deb" && $0 ~ / bookworm / { print }' "$sources" >"$work/bookworm-alone.sources"
# A stanza without bookworm (the security archive) keeps an empty Suites: line,
# which apt rejects: those go.
awk -v RS= -v ORS='\n\n' '!/Suites: *(\n|$)/' "$work/bookworm-alone.sources" >"$work/alone"
mv "$work/alone" "$work/bookworm-alone.sources"
tarball=$work/cache/bookworm-alone-systemd.tar
weekly_root bookworm "$tarball" --variant=apt --include=systemd "$work/bookworm-alone.sources"
# What every user's session starts, and the installed packages, one a line.
cat >"$work/stock" <<'STOCK'
#!/bin/sh
for dir in /etc/systemd/user /usr/lib/systemd/user /usr/local/lib/systemd/user \
    /lib/systemd/user /usr/lib/systemd/user-preset /usr/local/lib/systemd/user-preset \
    /etc/xdg/systemd/user; do
  [ -d "$dir" ] || continue
  find "$dir" \( -path '*.wants/*' -o -path '*.requires/*' -o -path '*.upholds/*' \) \
    -printf 'enabled %p -> %l\n'
  case $dir in
    /etc/*|*-preset) find "$dir" -type f -exec sh -c 'printf "file %s %s\n" "$1" "$(md5sum <"$1" | cut -c1-32)"' sh {} \; ;;
  esac
done
find /etc/xdg/autostart -type f -printf 'autostart %p\n' 2>/dev/null
for dir in /usr/share/dbus-1/services /usr/local/share/dbus-1/services /etc/dbus-1/services; do
  [ -d "$dir" ] || continue
  grep -lx 'Name=org.freedesktop.Notifications' "$dir"/* 2>/dev/null | sed 's/^/notification service /'
done
dpkg-query -W -f='package ${Package}:${Architecture} ${Version}\n'
STOCK
chmod +x "$work/stock"

# Usage: fresh_root: the root as made, now with every source of the machine,
# and what the step needs to run; the services that packages would start are
# not started in it.
fresh_root() {
  rm -rf "$root"
  mkdir "$root"
  tar -x -C "$root" -f "$tarball"
  rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
  cp "$sources" "$root/etc/apt/sources.list.d/"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  mkdir -p "$root/battery-watch/setup"
  cp "$source/setup/packages.sh" "$root/battery-watch/setup/"
  cp "$work/stock" "$root/battery-watch/stock"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
}

# Runs a command in the root, with /proc, /dev and /sys, and the kept downloads.
in_root() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --pid --fork --kill-child --propagation private sh -c '
    root=$1 archives=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/run"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" "$@"
  ' sh "$root" "$work/cache/archives" "$@"
}

# Usage: try_step NAME: takes stock, runs the install step as a contributor
# does, as root, takes stock again, and compares. Its status is the step's;
# the test fails at once when the step changed the machine for its users, or
# did not install a package that it said it installs.
try_step() {
  in_root /battery-watch/stock | sort >"$work/$1.before"
  start=$(date +%s)
  set +e
  in_root env -u CI PATH=/usr/sbin:/usr/bin:/sbin:/bin sh -c \
    'cd /battery-watch && . setup/packages.sh && install_test_packages' >"$work/$1.log" 2>&1
  step_status=$?
  set -e
  in_root /battery-watch/stock | sort >"$work/$1.after"
  for side in before after; do
    grep -v '^package ' "$work/$1.$side" >"$work/$1.$side.session" || true
    grep '^package ' "$work/$1.$side" | sed 's/^package //' >"$work/$1.$side.packages"
  done
  added=$(($(wc -l <"$work/$1.after.packages") - $(wc -l <"$work/$1.before.packages")))
  echo "$1: the install step ended with status $step_status in $(($(date +%s) - start)) s and added $added packages ($(du -sm "$root" | cut -f1) MiB in the root now)"
  grep -E '^(installing|upgrading|disabling)' "$work/$1.log" | cut -c1-400 | sed 's/^/  /' || true
  # The packages that the step says it upgrades, as the names dpkg-query gives
  # (with the architecture).
  named=" $(sed -n 's/^upgrading, as the packages to install need: //p' "$work/$1.log") "
  # What a session starts, as lines that came or went; and every package of
  # before whose line is not in after: upgraded, downgraded or removed, but for
  # the upgrades that the step named.
  comm -3 "$work/$1.before.session" "$work/$1.after.session" |
    sed 's/^\t/  switched on: /; s/^\([^ ]\)/  gone: \1/' >"$work/$1.session.changes"
  comm -23 "$work/$1.before.packages" "$work/$1.after.packages" | while read -r package version; do
    now=$(awk -v p="$package" '$1 == p { print $2 }' "$work/$1.after.packages")
    if [ -n "$now" ] && dpkg --compare-versions "$now" gt "$version"; then
      case $named in *" ${package%:*} "* | *" $package "*) continue ;; esac
      echo "  $package: $version -> $now, which the step did not name"
    else
      echo "  $package: $version -> ${now:-removed}"
    fi
  done >"$work/$1.package.changes"
  if [ -s "$work/$1.session.changes" ] || [ -s "$work/$1.package.changes" ]; then
    [ ! -s "$work/$1.session.changes" ] ||
      { echo "what every user's session starts changed:"; cat "$work/$1.session.changes"; }
    [ ! -s "$work/$1.package.changes" ] ||
      { echo "installed packages changed:"; cat "$work/$1.package.changes"; }
    fail "$1: the install step changed the machine for its users"
  fi
  # shellcheck disable=SC2013 # one word a package
  for package in $(sed -n 's/^installing //p' "$work/$1.log"); do
    grep -q "^$package:" "$work/$1.after.packages" || fail "$1: $package was not installed"
  done
  return "$step_status"
}

# Not upgraded since bookworm's release: everything installs, with the newer
# versions that it needs, named on one line; the root is made so that some
# are needed.
fresh_root
try_step old || { tail -n 20 "$work/old.log"; fail "the install step failed on a machine that lags its archive"; }
grep -q '^upgrading, as the packages to install need: ' "$work/old.log" ||
  fail "old: the step named no upgrade, on a root that lags the archive"
# Packages that nothing installed needed are still upgradable.
in_root apt-get -s -qq upgrade 2>/dev/null | grep -q '^Inst ' ||
  fail "old: the step left nothing to upgrade, so it upgraded what nothing needed"
# The same machine made anew and upgraded: everything installs, nothing is
# upgraded, and still nothing is switched on.
echo "upgrading a new throwaway root"
fresh_root
in_root sh -c 'apt-get -qq update && DEBIAN_FRONTEND=noninteractive apt-get -y -qq upgrade' \
  >"$work/upgrade.log" 2>&1 || { tail -n 20 "$work/upgrade.log"; fail "apt-get upgrade"; }
try_step upgraded || { tail -n 20 "$work/upgraded.log"; fail "the install step failed on an upgraded machine"; }
! grep -q '^upgrading' "$work/upgraded.log" || fail "upgraded: the step upgraded packages on an upgraded machine"
echo "passed: only the needed upgrades, named, and nothing switched on, on an old machine and on an upgraded one"
