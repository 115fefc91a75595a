# shellcheck shell=sh
# Sourced by the scripts that show the watcher a fake laptop (the desktop and
# session tests, the benchmark, scripts/try.sh): lays out a power-supply class
# as sysfs does, each supply a folder under SYS/devices and a symlink to it in
# SYS/class/power_supply, for umockdev or a bind mount to put in place of /sys.

# fake_power_supply SYS STATUS PERCENT
#   AC (mains, offline) and BAT0, a 50 Wh battery that reports energy, with
#   STATUS at PERCENT. Called again, it rewrites them in place.
fake_power_supply() {
  fake_mains "$1"
  mkdir -p "$1/devices/BAT0"
  for attribute in type:Battery "status:$2" "energy_now:$(($3 * 500000))" \
      energy_full:50000000 energy_full_design:52000000 power_now:7000000 \
      voltage_now:11800000 voltage_min_design:11100000; do
    printf '%s\n' "${attribute#*:}" >"$1/devices/BAT0/${attribute%%:*}"
  done
  ln -sfn ../../devices/BAT0 "$1/class/power_supply/BAT0"
}

# fake_mains_only SYS
#   AC alone: a machine without a battery. Takes away a BAT0 made before.
fake_mains_only() {
  fake_mains "$1"
  rm -f "$1/class/power_supply/BAT0"
}

# fake_mouse SYS
#   Beside the others, a wireless mouse's battery as its receiver's driver
#   shows it: scope Device, and a capacity but no energy values. It is not the
#   machine's battery.
fake_mouse() {
  mkdir -p "$1/devices/hidpp_battery_0"
  for attribute in type:Battery scope:Device status:Discharging capacity:60; do
    printf '%s\n' "${attribute#*:}" >"$1/devices/hidpp_battery_0/${attribute%%:*}"
  done
  ln -sfn ../../devices/hidpp_battery_0 "$1/class/power_supply/hidpp_battery_0"
}

fake_mains() {
  mkdir -p "$1/class/power_supply" "$1/devices/AC"
  printf 'Mains\n' >"$1/devices/AC/type"
  printf '0\n' >"$1/devices/AC/online"
  ln -sfn ../../devices/AC "$1/class/power_supply/AC"
}
