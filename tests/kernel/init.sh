#!/bin/busybox sh
# shellcheck shell=sh
# The virtual machine's first process (busybox sh): loads test_power, runs the
# watcher on the kernel's power-supply class while it changes the driver's
# battery, and prints what happened on the console as lines that start with
# @@, the uptime and a kind:
#   step NAME=VALUE   a driver parameter is about to change
#   out LINE          a line of the watcher's standard output
#   alert [ARG]...    notify-send ran (written by the recording notify-send)
#   race LINE         a line of the watchers that read while the driver goes away
#   alive | dead      whether the watcher still ran at the end
#   fail WHAT         something the scenario needs did not work
#   done              the last line, before the machine powers off
/bin/busybox mkdir -p /bin /proc /sys /dev /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
exec >/dev/console 2>&1 </dev/null

# Seconds between two changes: the watcher reads once a second.
step_seconds=3
params=/sys/module/test_power/parameters

say() {
  read -r up _ </proc/uptime
  printf '@@%s %s\n' "$up" "$*"
}
finish() {
  say "done"
  poweroff -f
}
# Marks the step, sets the driver's parameter NAME to VALUE and waits.
step() {
  say step "$1=$2"
  echo "$2" >"$params/$1" || say fail "write $2 to $1"
  sleep "$step_seconds"
}
# Prints each line read, marked with KIND.
relay() {
  while IFS= read -r line; do say "$1 $line"; done
}
running() {
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}

insmod /test_power.ko || { say fail insmod; finish; }
echo 0 >"$params/ac_online"
echo discharging >"$params/battery_status"
echo 50 >"$params/battery_capacity"

mkfifo /tmp/out /tmp/race
relay out </tmp/out &
out_relay=$!
say step start
battery-watch >/tmp/out &
watcher=$!
sleep "$step_seconds"
step battery_capacity 15
step battery_capacity 10
echo 1 >"$params/ac_online"
step battery_status charging
echo 0 >"$params/ac_online"
step battery_status discharging
step battery_capacity 60
step battery_capacity 12
step battery_status not-charging
step battery_status discharging
# The driver's exit sleeps 10 s before it unregisters its supplies.
say step rmmod
rmmod test_power || say fail rmmod
# A measured period without the supplies: the watcher says "Not found" once a
# second in it, and must still run at its end.
sleep 5
if running "$watcher"; then say alive; else say dead; fi
kill "$watcher"

# Several watchers read the class while the driver goes away, to meet the
# kernel's own errors of a supply that is being unregistered.
insmod /test_power.ko || { say fail insmod; finish; }
relay race </tmp/race &
race_relay=$!
readers=
# Their reads, once a second each, are spread over the second.
reader=0
while [ "$reader" -lt 80 ]; do
  battery-watch >/tmp/race &
  readers="$readers $!"
  reader=$((reader + 1))
  sleep 0.0125
done
say step race-rmmod
rmmod test_power || say fail rmmod
# A measured period in which the readers meet the supply gone as well.
sleep 2
# shellcheck disable=SC2086 # one word a process
kill $readers
# Each relay ends once the last writer of its FIFO has: then every line the
# watchers wrote has been said (within 5 s, were one to hang).
waited=0
while { running "$out_relay" || running "$race_relay"; } && [ "$waited" -lt 50 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
finish
