#!/bin/sh
# Usage: vm_test.sh WATCHER ICON WORKDIR CACHE
#
# Runs the installed watcher on the real kernel's power-supply class: Debian's
# own kernel (unpacked, never installed) boots in QEMU with an initramfs of
# busybox, the watcher, a recording notify-send and the kernel's test_power
# driver, built out of tree from Debian's kernel source against Debian's
# headers. The VM's init (init.sh) drives the driver's battery through 50, 15
# and 10 %, the charger in and out, 60 and 12 %, "Not charging", and the
# driver's removal, then lets eighty watchers read while it goes away again.
# Only the kernel and the built driver are kept, in CACHE, one folder a kernel
# release, so that a second run boots at once.
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
watcher=$1 icon=$2 work=$3 cache=$4
here=$(cd "$(dirname "$0")" && pwd)
lib=$(cd "$here/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"

[ "$(uname -m)" = x86_64 ] || skip_because "the VM test boots Debian's amd64 kernel on x86-64 only"
need_commands qemu-system-x86_64:qemu-system-x86 busybox:busybox-static apt-get:apt \
  apt-cache:apt dpkg-deb:dpkg make:make gcc-12:gcc-12 xz:xz-utils gzip:gzip ldd:libc-bin
[ -x "$watcher" ] || fail "no installed watcher at $watcher"

rm -rf "$work"
mkdir -p "$work" "$cache"

# The release of Debian's current amd64 kernel, as apt knows it (as root, after
# reading apt's lists where they are missing); else the one in the cache.
current_release() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: linux-image-\([0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}
release=$(current_release)
if [ -z "$release" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 || true
  release=$(current_release)
fi
for cached in "$cache"/*-amd64; do
  [ -n "$release" ] || [ ! -f "$cached/kernel" ] || release=${cached##*/}
done
[ -n "$release" ] || skip_because "apt knows no Debian kernel (run apt-get update)"
kernel_dir=$cache/$release

is_elf() {
  [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ]
}
# Unpacks the kernel and builds test_power into DIR.
build_cache() {
  dir=$1
  version=$(apt-cache show --no-all-versions "linux-image-$release" 2>/dev/null |
    sed -n 's/^Version: //p' | head -n 1)
  [ -n "$version" ] || skip_because "apt knows no linux-image-$release (run apt-get update)"
  series=$(echo "$version" | cut -d. -f1,2)
  rm -rf "$dir"
  mkdir -p "$dir/deb" "$dir/headers" "$dir/module"
  if ! (cd "$dir/deb" && apt-get download -q "linux-image-$release=$version" \
    "linux-headers-$release=$version" "linux-headers-${release%-amd64}-common=$version" \
    "linux-kbuild-$series=$version" "linux-source-$series=$version") >"$dir/apt.log" 2>&1; then
    cat "$dir/apt.log"
    skip_because "apt-get download of the kernel $release failed (network, or apt-get update)"
  fi

  # The ELF vmlinux inside vmlinuz boots directly (PVH), without the
  # decompressor's time; the kernel's scripts/extract-vmlinux finds it by the
  # xz magic. Plain vmlinuz boots too, where that fails.
  dpkg-deb --fsys-tarfile "$dir"/deb/linux-image-*.deb |
    tar -xO "./boot/vmlinuz-$release" >"$dir/vmlinuz"
  for offset in $(tr '\3757zXZ\000\nabcde' '\nabcde=' <"$dir/vmlinuz" | grep -abo '^abcde'); do
    tail -c "+${offset%%:*}" "$dir/vmlinuz" | xz -dcq >"$dir/vmlinux" 2>/dev/null || true
    is_elf "$dir/vmlinux" && break
  done
  if is_elf "$dir/vmlinux"; then
    mv "$dir/vmlinux" "$dir/kernel"
    rm "$dir/vmlinuz"
  else
    mv "$dir/vmlinuz" "$dir/kernel"
  fi

  # The headers' Makefile includes the common headers by their installed path.
  for package in "linux-headers-$release" "linux-headers-${release%-amd64}-common" \
    "linux-kbuild-$series"; do
    dpkg-deb -x "$dir/deb/${package}_"*.deb "$dir/headers"
  done
  build=$dir/headers/usr/src/linux-headers-$release
  prefix=$(printf '%s\n' "$dir/headers" | sed 's/[&|\\]/\\&/g')
  sed -i "s|^include /usr/src/|include $prefix/usr/src/|" "$build/Makefile"

  # Debian leaves CONFIG_TEST_POWER unset: the driver alone, out of tree.
  member=linux-source-$series/drivers/power/supply/test_power.c
  dpkg-deb --fsys-tarfile "$dir"/deb/linux-source-*.deb |
    tar -xO "./usr/src/linux-source-$series.tar.xz" | tar -xJ -C "$dir" "$member"
  mv "$dir/$member" "$dir/module/"
  echo 'obj-m := test_power.o' >"$dir/module/Kbuild"
  if ! make -C "$build" M="$dir/module" modules >"$dir/make.log" 2>&1; then
    cat "$dir/make.log"
    fail "test_power did not build against linux-headers-$release"
  fi
  mv "$dir/module/test_power.ko" "$dir/"
  rm -rf "${dir:?}/deb" "$dir/headers" "$dir/module" "$dir/linux-source-$series" \
    "$dir/apt.log" "$dir/make.log"
}
if [ ! -f "$kernel_dir/kernel" ] || [ ! -f "$kernel_dir/test_power.ko" ]; then
  echo "unpacking the kernel $release and building test_power into $cache"
  case $cache in
    *[[:space:]:]*)
      # kbuild cannot build under a path with spaces or colons: the build runs
      # in a short folder of its own, removed with it.
      scratch=$(short_dir kbuild.XXXXXX)
      trap 'rm -rf "$scratch"' EXIT
      build_cache "$scratch/$release"
      rm -rf "$kernel_dir.new"
      mv "$scratch/$release" "$kernel_dir.new"
      rm -rf "$scratch"
      trap - EXIT
      ;;
    *) build_cache "$kernel_dir.new" ;;
  esac
  # Only the current release is kept.
  find "$cache" -mindepth 1 -maxdepth 1 ! -name "$release.new" -exec rm -rf {} +
  mv "$kernel_dir.new" "$kernel_dir"
fi

# The initramfs: busybox, the watcher and the libraries and loader that ldd
# names, the recording notify-send, the driver and the init.
root=$work/root
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/tmp"
with_libraries() {
  cp "$1" "$root/bin/"
  ldd "$1" 2>/dev/null | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }' |
    while read -r library; do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
    done
}
with_libraries "$(command -v busybox)"
with_libraries "$watcher"
cp "$here/notify-send" "$root/bin/"
cp "$here/init.sh" "$root/init"
cp "$kernel_dir/test_power.ko" "$root/"
(cd "$root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) | gzip -1 >"$work/initramfs.gz"

# Runs the VM under the accelerator ACCEL with the CPU model CPU. Under KVM,
# returns 3 when the VM's init has not started within 20 s or KVM stopped the
# machine with an internal error (QEMU then waits for a monitor): a nested KVM
# can be far slower than TCG, and fail at an instruction it cannot emulate.
run_vm() {
  qemu-system-x86_64 -accel "$1" -cpu "$2" -nographic -no-reboot -m 256M -nic none \
    -kernel "$kernel_dir/kernel" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet" </dev/null >"$work/console.raw" 2>"$work/qemu.err" &
  qemu=$!
  trap 'kill "$qemu" 2>/dev/null || true' EXIT
  trap 'exit 143' TERM INT
  waited=0
  while kill -0 "$qemu" 2>/dev/null; do
    if [ "$1" = kvm ] && { grep -q 'KVM internal error' "$work/console.raw" "$work/qemu.err" ||
      { [ "$waited" -ge 20 ] && ! grep -aq '^@@' "$work/console.raw"; }; }; then
      kill "$qemu"
      wait "$qemu" || true
      return 3
    fi
    if [ "$waited" -ge 600 ]; then
      kill "$qemu"
      break
    fi
    sleep 1
    waited=$((waited + 1))
  done
  wait "$qemu"
}
# Where KVM failed once, the cache says so, and TCG runs at once.
status=0
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ ! -f "$kernel_dir/kvm-fails" ]; then
  echo "booting $release under KVM"
  run_vm kvm host || status=$?
  if [ "$status" = 3 ]; then
    echo "KVM did not run the VM here (internal error, or slower than TCG): TCG from now on" |
      tee "$kernel_dir/kvm-fails"
  fi
fi
if [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ] || [ -f "$kernel_dir/kvm-fails" ]; then
  echo "booting $release under TCG"
  status=0
  run_vm tcg max || status=$?
fi
tr -d '\r' <"$work/console.raw" >"$work/console.log"
grep -a '^@@' "$work/console.log" | cut -c3- >"$work/events" || true
if ! grep -q '^[0-9.]* done$' "$work/events"; then
  tail -n 40 "$work/console.log"
  cat "$work/qemu.err"
  fail "the VM did not finish its scenario (qemu status $status)"
fi
! grep '^[0-9.]* fail ' "$work/events" || fail "the VM's scenario could not run"

# Each alert and each line of the watchers' output, with the step it came in.
# Every expectation below is checked, and each one missed is told.
missed=0
miss() {
  echo "FAIL: $*" >&2
  missed=1
}
cd "$work"
awk '
  $2 == "step" { step = $3 }
  $2 == "alert" { sub(/^[^ ]* alert /, ""); print step "|" $0 >"alerts" }
  $2 == "out" { time = $1; sub(/^[^ ]* out /, ""); print step "|" time "|" $0 >"lines" }
  $2 == "race" { sub(/^[^ ]* race /, ""); print >"race" }
' events
touch alerts lines race

# One alert at 15 %, one when the charger is pulled at 10 %, one at 12 %.
alert="[-i] [$icon] [Battery LOW] [Plug in a charger] [-u] [critical]"
printf '%s\n' "battery_capacity=15|$alert" "battery_status=discharging|$alert" \
  "battery_capacity=12|$alert" >alerts.want
cmp -s alerts alerts.want ||
  miss "alerts by step, want:
$(cat alerts.want)
got:
$(cat alerts)"

# Every failure line has one of the documented forms.
# shellcheck disable=SC2016 # the backquotes are the text's own
documented='^(Could not retrieve battery info: `.*`|\{(State|Current|Full|Design|ChargeRate|Voltage|DesignVoltage):.*\})$'
odd=$(cut -d'|' -f3- lines | cat - race | grep -Ev "$documented" || true)
[ -z "$odd" ] || miss "failure lines of no documented form:
$odd"

# The watcher fails only while the battery is not charging and once the
# driver goes away.
# shellcheck disable=SC2016
not_charging='{State:Invalid state `Not charging`}'
grep '^battery_status=not-charging|' lines | grep -qF "|$not_charging" ||
  miss "no line '$not_charging' while the battery was not charging"
unexpected=$(grep -v '^rmmod|' lines | grep -vF "|$not_charging" || true)
[ -z "$unexpected" ] || miss "failure lines before the driver went away:
$unexpected"
unexpected=$(grep -F "|$not_charging" lines |
  grep -Ev '^battery_status=(not-charging|discharging)\|' || true)
[ -z "$unexpected" ] || miss "'$not_charging' outside its step:
$unexpected"

# With the driver gone, "Not found" once a second, not a flood.
# shellcheck disable=SC2016
grep '^rmmod|' lines | grep -F '|Could not retrieve battery info: `Not found`' |
  cut -d'|' -f2 >not-found
count=$(wc -l <not-found)
span=$(awk 'NR == 1 { first = $1 } END { printf "%d", $1 - first }' not-found)
[ "$count" -ge 3 ] || miss "$count 'Not found' lines after the driver went away"
[ "$count" -le $((span + 3)) ] ||
  miss "$count 'Not found' lines in $span s after the driver went away: not once a second"
grep -q '^[0-9.]* alive$' events || miss "the watcher did not outlive the driver"

echo "while the driver went away, the watchers wrote:"
sort race | uniq -c
[ "$missed" = 0 ] || exit 1
