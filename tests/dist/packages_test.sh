#!/bin/sh
# Usage: packages_test.sh WORK_DIR
# The install step of the run and test commands (require_packages of
# setup/packages.sh) against a stand-in for apt-get on PATH, with
# dpkg-query and sudo beside it, on a machine whose installed packages lag the
# archive, as a Debian machine does between its installation and its first
# upgrade:
# - nothing missing: apt-get is not called at all;
# - a package that needs a newer version of an installed one: both are
#   installed in one update and one install, and one line before the install
#   names the upgrade; an upgradable package that nothing being installed needs
#   stays as it is, and no `apt-get upgrade` is run;
# - a package that the archive does not have: the step fails with apt's reason.
# The stand-in keeps its machine (the installed versions) in WORK_DIR and
# resolves as apt-get install does: the named packages and what they need, each
# at the archive's version.
set -eu
work=$1
lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
setup=$(cd "$lib/../../setup" && pwd)
work=$(fresh_dir "$work")
mkdir "$work/bin"

# The archive: NAME VERSION, then the packages it needs.
cat >"$work/archive" <<'EOF'
libc6 2.36-9+deb12u14
libc-bin 2.36-9+deb12u14 libc6
g++ 4:12.2.0-3 libc6 libc-bin cpp
cpp 4:12.2.0-3 libc6
perl 5.36.0-7+deb12u4 libc6
ninja-build 1.11.1-1 libc6
EOF
# The machine: NAME VERSION, one line an installed package.
cat >"$work/installed" <<'EOF'
libc6 2.36-9+deb12u3
libc-bin 2.36-9+deb12u3
perl 5.36.0-7+deb12u2
ninja-build 1.11.1-1
EOF
cp "$work/installed" "$work/installed.first"

cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
# A stand-in for apt-get: logs each call to $work/calls and resolves installs
# against $work/archive and $work/installed.
work=$(cd "$(dirname "$0")/.." && pwd)
simulate=no command=
for arg in "$@"; do
  case $arg in
    -s) simulate=yes ;;
    -*) ;;
    update | install | upgrade | dist-upgrade | full-upgrade) [ -n "$command" ] || command=$arg ;;
  esac
done
[ "$simulate" = yes ] || echo "$*" | sed 's/^/apt-get /' >>"$work/calls"
case $command in
  update) exit 0 ;;
  install) ;;
  *) echo "the stand-in knows no '$command'" >&2; exit 100 ;;
esac
# The named packages, then what they need, each once.
wanted=
add() {
  case " $wanted " in *" $1 "*) return ;; esac
  line=$(awk -v p="$1" '$1 == p' "$work/archive")
  if [ -z "$line" ]; then
    echo "E: Unable to locate package $1" >&2
    exit 100
  fi
  wanted="$wanted $1"
  for need in $(echo "$line" | cut -d' ' -f3-); do add "$need"; done
}
skip_option=
for arg in "$@"; do
  if [ -n "$skip_option" ]; then skip_option=; continue; fi
  case $arg in
    -o) skip_option=yes ;;
    -* | install) ;;
    *) add "$arg" ;;
  esac
done
for package in $wanted; do
  new=$(awk -v p="$package" '$1 == p { print $2 }' "$work/archive")
  old=$(awk -v p="$package" '$1 == p { print $2 }' "$work/installed")
  [ "$old" = "$new" ] && continue
  if [ "$simulate" = yes ]; then
    echo "Inst $package ${old:+[$old] }($new Debian:12/stable [amd64])"
  else
    awk -v p="$package" '$1 != p' "$work/installed" >"$work/installed.new"
    echo "$package $new" >>"$work/installed.new"
    mv "$work/installed.new" "$work/installed"
  fi
done
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
# A stand-in for dpkg-query -W -f='${Status}\n' NAME.
work=$(cd "$(dirname "$0")/.." && pwd)
for package; do :; done
if awk -v p="$package" '$1 == p { found = 1 } END { exit !found }' "$work/installed"; then
  echo "install ok installed"
else
  echo "dpkg-query: no packages found matching $package" >&2
  exit 1
fi
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/dpkg-query" "$work/bin/sudo"

# Usage: step PACKAGE...: the install step in a shell of its own, with the
# stand-ins first on PATH; its status in $status, its lines in $work/out.
step() {
  : >"$work/calls"
  status=0
  PATH=$work/bin:$PATH sh -c '. "$1/packages.sh"; shift; require_packages "$@"' sh "$setup" "$@" \
    >"$work/out" 2>&1 || status=$?
}
show() {
  sed 's/^/  | /' "$work/out" >&2
  echo "apt-get was called so:" >&2
  sed 's/^/  | /' "$work/calls" >&2
}

step ninja-build perl
if [ "$status" -ne 0 ] || [ -s "$work/calls" ]; then
  show
  fail "with nothing missing, the step called apt-get (status $status)"
fi

step ninja-build g++
[ "$status" -eq 0 ] || { show; fail "installing g++ on a machine that lags the archive failed ($status)"; }
grep -qx 'upgrading, as the packages to install need: libc6 libc-bin' "$work/out" ||
  { show; fail "no one line that names the upgrades libc6 and libc-bin"; }
grep -qx 'installing g++' "$work/out" || { show; fail "no line that names what it installs"; }
[ "$(grep -n . "$work/out" | grep -E '^[0-9]+:(upgrading|installing)' | cut -d: -f1 | paste -sd' ')" = "1 2" ] ||
  { show; fail "the upgrade is not named before the install"; }
if ! sed -n 1p "$work/calls" | grep -q ' update' || ! sed -n 2p "$work/calls" | grep -q ' install ' ||
  [ "$(grep -c . "$work/calls")" -ne 2 ]; then
  show
  fail "not one apt-get update, then one apt-get install"
fi
for package in 'g++ 4:12.2.0-3' 'cpp 4:12.2.0-3' 'libc6 2.36-9+deb12u14' 'libc-bin 2.36-9+deb12u14'; do
  grep -qx "$package" "$work/installed" || { show; fail "after the step, not $package"; }
done
grep -qx 'perl 5.36.0-7+deb12u2' "$work/installed" ||
  { show; fail "perl, which nothing installed needs, was upgraded"; }
! grep -q perl "$work/out" "$work/calls" || { show; fail "the step named perl, which nothing needs"; }

cp "$work/installed.first" "$work/installed"
step g++ no-such-package
[ "$status" -ne 0 ] || { show; fail "installing a package the archive does not have succeeded"; }
grep -q 'E: Unable to locate package no-such-package' "$work/out" ||
  { show; fail "the failure does not give apt's reason"; }
grep -qx 'libc6 2.36-9+deb12u3' "$work/installed" || { show; fail "a failed install changed the machine"; }
echo "passed: the install step upgrades what the packages need, names it, and nothing else"
