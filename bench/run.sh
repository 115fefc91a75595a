#!/bin/sh
# Usage: bench/run.sh [WATCHER...]
# Measures what the installed watcher costs per poll, against a fake laptop
# battery class (AC offline, BAT0 at 60 % and discharging, entries as symlinks
# as in sysfs) that a private mount namespace shows it as /sys. Measures two
# release builds: the upstream one, with libstdc++ and libgcc linked in, and
# one with them as shared libraries, as the Debian package links them; then
# each WATCHER given (the package's, say, unpacked with dpkg-deb -x). With the
# upstream build, it also measures what the watcher's supervisor costs at rest.
# Prints a table and one JSON line for each. Counts are what to compare; times
# vary with the machine.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build/bench/run

if [ "${1:-}" != --inside ]; then
  . setup/packages.sh
  require_packages cmake g++ ninja-build strace valgrind
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
  cmake --install build/bench >/dev/null
  shared=$root/build/bench-shared
  cmake --preset bench -B "$shared" -DBATTERY_WATCH_STATIC_RUNTIME=OFF \
    -DCMAKE_INSTALL_PREFIX="$shared/root" >/dev/null
  cmake --build "$shared" >/dev/null
  cmake --install "$shared" >/dev/null
  sync # pages of a file just written count as dirty memory until written back
  if unshare --map-root-user --mount true 2>/dev/null; then
    namespace='unshare --map-root-user --mount'
  elif unshare --mount true 2>/dev/null; then
    namespace='unshare --mount' # root without user namespaces
  else
    echo "bench/run.sh needs a private mount namespace (unshare --mount), which this machine refuses" >&2
    exit 1
  fi
  measure() {
    # shellcheck disable=SC2086 # the command's words
    $namespace "$0" --inside "$@"
  }
  measure "$root/build/bench/root/bin/battery-watch" "upstream (libstdc++ and libgcc linked in)" \
    "$root/build/bench/root/libexec/battery-watch/battery-watch-supervisor"
  measure "$shared/root/bin/battery-watch" "Debian (libstdc++ and libgcc shared)"
  for watcher in "$@"; do
    measure "$(cd "$(dirname "$watcher")" && pwd)/$(basename "$watcher")" "$watcher"
  done
  exit 0
fi

watcher=$2 build=$3 supervisor=${4:-}
first_read=$root/build/bench/bench/first_read
echo "== $build: $watcher"

# The fake class, bind-mounted over /sys for everything in this namespace.
rm -rf "$work"
sys=$work/sys
. "$root/tests/lib/fake_power_supply.sh"
fake_power_supply "$sys" Discharging 60
mount --bind "$sys" /sys
with_battery() { fake_power_supply /sys Discharging 60; }
without_battery() { fake_mains_only /sys; }

# Runs the watcher under strace for a few seconds; the trace goes to $1.
trace() {
  strace -f -qq -o "$1" "$watcher" >/dev/null &
  tracer=$!
  sleep 4.5
  kill "$(awk 'NR == 1 { print $1; exit }' "$1")"
  wait "$tracer" 2>/dev/null || true
}

# Prints the most system calls made between two starts of a cycle, a start
# being a call that matches $2, leaving out the first $3 cycles.
calls_per_cycle() {
  awk -v start="$2" -v skip="$3" '
    / (---|\+\+\+) / { next }
    $0 ~ start { if (++cycles > skip + 1 && count > most) most = count; count = 0 }
    { count++ }
    END { print most + 0 }' "$1"
}

with_battery
trace "$work/good.trace"
good_calls=$(calls_per_cycle "$work/good.trace" '"BAT0/status"' 1)
spawns=$(awk '$2 ~ /^(clone|clone3|fork|vfork|execve)\(/ { n++ } END { print n - 1 }' "$work/good.trace")

without_battery
trace "$work/failing.trace"
# The first failed read is retried at once; from the third on, once a second.
failing_calls=$(calls_per_cycle "$work/failing.trace" '"/sys/class/power_supply"' 2)
with_battery

# User-space instructions, one callgrind part per cycle; part 1 is start-up.
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.%p" --dump-before='*nanosleep*' \
  "$watcher" 2>"$work/callgrind.log" &
grinder=$!
sleep 6
kill "$grinder"
wait "$grinder" 2>/dev/null || true
instructions=$(for part in "$work"/callgrind.*.*; do
  number=${part##*.}
  [ "$number" -ge 2 ] && awk '/^totals:/ { print $2 }' "$part"
done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] + 0 }')

# CPU time, wakeups and memory over 10 s of a plain run, from half-way between
# two wakeups to half-way between two others, so that exactly ten fall inside.
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/status"; }
"$watcher" &
pid=$!
sleep 2
last=$(switches "$pid")
while [ "$(switches "$pid")" = "$last" ]; do sleep 0.01; done
sleep 0.5
cpu_before=$(cut -d' ' -f1 "/proc/$pid/schedstat")
switches_before=$(switches "$pid")
sleep 10
cpu_after=$(cut -d' ' -f1 "/proc/$pid/schedstat")
switches_after=$(switches "$pid")
private_dirty=$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$pid/smaps_rollup")
pss=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")
kill "$pid"
wait "$pid" 2>/dev/null || true
cpu_us=$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { printf "%.1f", (b - a) / 10 / 1000 }')
wakeups=$(awk -v a="$switches_before" -v b="$switches_after" 'BEGIN { printf "%.1f", (b - a) / 10 }')

# From exec to the first read of the battery's status, the median of 21 starts.
first_read_us=$(for _ in $(seq 21); do "$first_read" /sys/devices/BAT0/status "$watcher"; done |
  sort -n | awk '{ v[NR] = $1 } END { print v[11] }')
first_read_ms=$(awk -v us="$first_read_us" 'BEGIN { printf "%.2f", us / 1000 }')

# The supervisor at rest, while its watcher runs: its wakeups over a minute
# (it waits in a signalfd, so none are due), and its memory.
if [ -n "$supervisor" ]; then
  mkdir -m 700 "$work/run"
  XDG_RUNTIME_DIR=$work/run "$supervisor" start "$watcher" >/dev/null 2>&1 &
  supervisor_pid=$!
  sleep 2
  supervisor_before=$(switches "$supervisor_pid")
  sleep 60
  supervisor_after=$(switches "$supervisor_pid")
  supervisor_dirty=$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$supervisor_pid/smaps_rollup")
  supervisor_pss=$(awk '/^Pss:/ { print $2 }' "/proc/$supervisor_pid/smaps_rollup")
  XDG_RUNTIME_DIR=$work/run "$supervisor" stop
  wait "$supervisor_pid" 2>/dev/null || true
  supervisor_wakeups=$((supervisor_after - supervisor_before))
fi

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
printf '%-42s %12s %10s  %s\n' figure measured target "" \
  "system calls per good cycle" "$good_calls" "<= 34" "$(verdict "$good_calls <= 34")" \
  "system calls per failing cycle" "$failing_calls" "" "" \
  "fork or exec while not notifying" "$spawns" "0" "$(verdict "$spawns == 0")" \
  "user-space instructions per good cycle" "$instructions" "<= 8000" \
  "$(verdict "$instructions <= 8000")" \
  "CPU time per cycle (us)" "$cpu_us" "" "" \
  "wakeups per second" "$wakeups" "1" "$(verdict "$wakeups >= 0.9 && $wakeups <= 1.1")" \
  "Private_Dirty after 10 s (KiB)" "$private_dirty" "<= 256" "$(verdict "$private_dirty <= 256")" \
  "Pss after 10 s (KiB)" "$pss" "" "" \
  "exec to first battery read (ms)" "$first_read_ms" "<= 5" "$(verdict "$first_read_ms <= 5")"
[ -z "$supervisor" ] || printf '%-42s %12s %10s  %s\n' \
  "supervisor: wakeups per minute at rest" "$supervisor_wakeups" "0" \
  "$(verdict "$supervisor_wakeups == 0")" \
  "supervisor: Private_Dirty at rest (KiB)" "$supervisor_dirty" "" "" \
  "supervisor: Pss at rest (KiB)" "$supervisor_pss" "" ""
printf '{"build":"%s","syscalls_per_good_cycle":%s,' "$build" "$good_calls"
printf '"syscalls_per_failing_cycle":%s,"spawns_while_quiet":%s,' \
  "$failing_calls" "$spawns"
printf '"instructions_per_good_cycle":%s,"cpu_us_per_cycle":%s,"wakeups_per_second":%s,' \
  "$instructions" "$cpu_us" "$wakeups"
printf '"private_dirty_kib":%s,"pss_kib":%s,"first_read_ms":%s' \
  "$private_dirty" "$pss" "$first_read_ms"
[ -z "$supervisor" ] ||
  printf ',"supervisor_wakeups_per_minute":%s,"supervisor_private_dirty_kib":%s,"supervisor_pss_kib":%s' \
    "$supervisor_wakeups" "$supervisor_dirty" "$supervisor_pss"
printf '}\n'
