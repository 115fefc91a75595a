# shellcheck shell=sh
# Sourced by the desktop and session tests, with lib set to this folder (see
# helpers.sh): runs the installed watcher with the real notify-send against a
# real notification server on a private session bus.
#
# A test calls harness_for with the watcher, its icon, umockdev's preload
# library and a fresh folder, then need_tools and harness_start, then starts
# its pieces with the start_* functions. Every daemon started here is
# remembered by its pid and ended when the test exits, whether it passed or not.

: "${lib:?is not set: set it to the tests/lib folder before sourcing desktop.sh}"
# What the watcher's notification says.
want_title="Battery LOW"
want_body="Plug in a charger"

# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"

# Usage: harness_for WATCHER ICON UMOCKDEV_PRELOAD WORKDIR
# The installed watcher and its icon, umockdev's preload library (empty when
# it was not found) and the test's work folder, for the functions below.
harness_for() {
  watcher=$1 icon=$2 preload=$3 work=$4
}

# Skips unless every TOOL:PACKAGE pair names a tool on PATH (or an absolute
# path), and umockdev's library was found. Every test's private bus, its
# witness, notify-send and the pixel counts of its screenshots are needed too.
need_tools() {
  need_commands dbus-daemon:dbus-daemon dbus-send:dbus-bin busctl:systemd \
    notify-send:libnotify-bin convert:imagemagick "$@"
  [ -n "$preload" ] || skip "umockdev is missing" umockdev
}

# need_tools for a server under Xvfb, whose screenshots import takes.
need_x_tools() {
  need_tools Xvfb:xvfb import:imagemagick "$@"
}

# Remembers a daemon's pid, or with a minus its process group's (for one
# started by setsid, whose children outlive it); they are ended last-started first.
pids=
track() {
  pids="$1 $pids"
}
runtime=
stop_all() {
  for pid in $pids; do
    kill -- "$pid" 2>/dev/null || true
  done
  for pid in $pids; do
    wait "${pid#-}" 2>/dev/null || true
  done
  # A process group gets five seconds to end, then is killed.
  for pid in $pids; do
    case $pid in
      -*) wait_for "! group_runs ${pid#-}" 5 || kill -KILL -- "$pid" 2>/dev/null || true ;;
    esac
  done
  pids=
  [ -z "$runtime" ] || rm -rf "$runtime"
}

# Succeeds while a process of group PGID runs (one that has ended but was not
# waited for reads Z). As in stat_after_name, the fields are read after the
# name, which may hold spaces and brackets.
group_runs() {
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    fields=${line##*) }
    state=${fields%% *} fields=${fields#* } fields=${fields#* }
    [ "${fields%% *}" != "$1" ] || [ "$state" = Z ] || return 0
  done
  return 1
}

# Makes a private XDG_RUNTIME_DIR for a session, removed with the test. It
# lives in /tmp: the sockets in it must have short paths.
make_runtime_dir() {
  runtime=$(mktemp -d /tmp/battery-watch-runtime.XXXXXX)
  XDG_RUNTIME_DIR=$runtime
  export XDG_RUNTIME_DIR
}

# Empties the work folder (unless the test runs again unprivileged, below) and
# arranges for every tracked daemon to end with the test.
harness_start() {
  if [ -z "${HARNESS_UNPRIVILEGED:-}" ]; then
    rm -rf "$work"
    mkdir -p "$work"
  fi
  work=$(cd "$work" && pwd)
  trap 'stop_all' EXIT
  trap 'exit 1' HUP INT TERM
}

# Usage: run_unprivileged "$0" "$@" (after harness_start)
# As root, runs the test again, from the start, as an unprivileged user, for
# servers that refuse root: as nobody when nobody can read the build and this
# folder, else as root mapped to nobody's ids in a user namespace of its own
# (which still reads what root can; an unmapped id would not do, since D-Bus
# clients send their ids as credentials). Returns at once when not root.
run_unprivileged() {
  [ "$(id -u)" -eq 0 ] && [ -z "${HARNESS_UNPRIVILEGED:-}" ] || return 0
  trap - EXIT
  nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  export HARNESS_UNPRIVILEGED=1
  # shellcheck disable=SC2016 # expanded by the inner shell
  if $nobody sh -c 'test -x "$1" && test -r "$2" && test -r "$3/desktop.sh" && cd "$4"' sh \
      "$watcher" "$icon" "$lib" "$(dirname "$work")" 2>/dev/null; then
    chown -R nobody:nogroup "$work"
    exec $nobody sh "$@"
  fi
  exec unshare --user --map-user="$(id -u nobody)" --map-group="$(id -g nobody)" sh "$@"
}

# shellcheck source=tests/lib/fake_power_supply.sh
. "$lib/fake_power_supply.sh"

# A laptop as sysfs shows it, under $work/sys: AC offline, BAT0 at 10 % with
# the given status. Called again, it changes the status in place.
fake_battery() { fake_power_supply "$work/sys" "$1" 10; }

# The fake battery for a test's scenario: charging in "charging", else discharging.
fake_battery_for() {
  if [ "$1" = charging ]; then fake_battery Charging; else fake_battery Discharging; fi
}

# Prints the D-Bus address of the socket at path $1: in an address every byte
# but [-0-9A-Za-z_/.\\] is written %XX.
bus_address_of() {
  printf 'unix:path='
  printf '%s' "$1" | od -An -v -tx1 | tr -s ' ' '\n' | awk '
    BEGIN { hex = "0123456789abcdef" }
    NF {
      code = (index(hex, substr($1, 1, 1)) - 1) * 16 + index(hex, substr($1, 2, 1)) - 1
      c = sprintf("%c", code)
      if (c ~ /[-0-9A-Za-z_\/.\\]/) printf "%s", c; else printf "%%%s", $1
    }'
  echo
}

# Usage: start_dbus_daemon KIND [OPTION...]
# Starts a private bus of KIND (session or system) that activates nothing,
# with dbus-daemon's further OPTIONs, and sets bus_address to its address.
start_dbus_daemon() {
  bus_kind=$1
  shift
  dbus-daemon --config-file="$lib/$bus_kind.conf" --nofork --print-address=3 "$@" \
    3>"$work/$bus_kind-bus.address" 2>"$work/$bus_kind-bus.err" &
  track $!
  wait_for_file "$work/$bus_kind-bus.address" ||
    fail "no $bus_kind bus: $(cat "$work/$bus_kind-bus.err")"
  bus_address=$(head -n 1 "$work/$bus_kind-bus.address")
}

# Starts a private session bus that activates nothing, and its witness.
start_bus() {
  start_dbus_daemon session
  DBUS_SESSION_BUS_ADDRESS=$bus_address
  export DBUS_SESSION_BUS_ADDRESS
  start_witness
}

# Starts the witness: busctl, as a monitor of the session bus, writes every
# message on it to $work/bus.log as one line of JSON, which bus_record reads.
# It is ready once it has seen a signal of the test's own.
start_witness() {
  : >"$work/bus.log"
  busctl --address="$DBUS_SESSION_BUS_ADDRESS" --json=short monitor \
    >"$work/bus.log" 2>"$work/monitor.err" &
  track $!
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for 'witness_probe && grep -q "\"member\":\"WitnessProbe\"" "$work/bus.log"' ||
    fail "the witness did not start: $(cat "$work/monitor.err")"
}
# Sends the test's own signal, by which start_witness sees its witness record.
witness_probe() {
  dbus-send --session --type=signal /battery_watch/test battery_watch.test.WitnessProbe
}

# Starts a private system bus that activates nothing and exports its address.
start_system_bus() {
  start_dbus_daemon system
  DBUS_SYSTEM_BUS_ADDRESS=$bus_address
  export DBUS_SYSTEM_BUS_ADDRESS
}

# Succeeds when NAME has an owner on the session bus.
has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Waits for a Wayland compositor's socket in $XDG_RUNTIME_DIR and exports its
# name as WAYLAND_DISPLAY, as a session does for its programs; LOG is the
# compositor's, for the failure message.
export_wayland_display() {
  wait_for wayland_socket || fail "no Wayland display: $(tail -n 5 "$1")"
  WAYLAND_DISPLAY=$(wayland_socket)
  export WAYLAND_DISPLAY
}
# Prints the name of the first Wayland socket (wayland-N) in $XDG_RUNTIME_DIR;
# fails when there is none.
wayland_socket() {
  for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    name=${socket##*/}
    case ${name#wayland-} in
      "" | *[!0-9]*) ;;
      *) echo "$name"; return 0 ;;
    esac
  done
  return 1
}

# Starts an X server of the given size (WIDTHxHEIGHT) and exports its DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  track $!
  wait_for_file "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}

# Starts a headless sway (Wayland, without Xwayland) whose one output is black
# and of the given size (WIDTHxHEIGHT), and exports its WAYLAND_DISPLAY.
start_sway() {
  printf 'output HEADLESS-1 resolution %s background #000000 solid_color\nxwayland disable\n' "$1" \
    >"$work/sway.config"
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
  track $!
  export_wayland_display "$work/sway.log"
}

# Gives the test's programs a home of their own in the work folder, with empty
# XDG configuration, cache and data folders.
private_home() {
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
  export HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
}

# Usage: start_server NAME SECONDS COMMAND [ARGUMENT...]
# Starts a notification server, its output in $work/NAME.log and its pid in
# server_pid, and waits up to SECONDS for it to own the notification name.
start_server() {
  server_name=$1 server_wait=$2
  shift 2
  "$@" >"$work/$server_name.log" 2>&1 &
  server_pid=$!
  track "$server_pid"
  wait_for 'has_owner org.freedesktop.Notifications' "$server_wait" ||
    fail "$server_name did not start: $(tail -n 5 "$work/$server_name.log")"
}

# How long a screen is watched for what a server draws: on a loaded machine
# with two cores, the slowest of them takes seconds to draw a notification, and
# Plasma over 15 s to draw its desktop after it has taken the bus name. Only a
# test that fails waits that long.
draw_seconds=30

# Usage: shoot_until PNG COLOUR PIXELS [SECONDS]
# Takes screenshots of the X display into PNG until one shows more than PIXELS
# pixels of COLOUR, for a server that draws late (after a splash screen, or
# fading in) or that takes the notification down after a few seconds; fails
# after SECONDS ($draw_seconds by default).
shoot_until() {
  shoot_end=$(($(date +%s) + ${4:-$draw_seconds}))
  until import -window root "$1" && [ "$(pixels "$1" "$2")" -gt "$3" ]; do
    [ "$(date +%s)" -lt "$shoot_end" ] || fail "nothing of $2 on the screen: $1"
    sleep 0.2
  done
}

# Takes a screenshot of the X display into the PNG $1.
import_root() {
  import -window root "$1"
}

# Usage: shoot_until_shown SHOOT PNG CHECK [ARGUMENT...]
# Takes screenshots into PNG with `SHOOT PNG` (import_root, grim, or a test's
# own) until `CHECK PNG ARGUMENT...` passes: check_screen, or a test's own
# check that fails as it does. It gives up after $draw_seconds seconds, leaving
# the last screenshot in PNG, and says so: the test's own check of PNG then
# tells what the screen lacks.
shoot_until_shown() {
  shoot_with=$1 shoot_png=$2 shoot_check=$3
  shift 3
  shoot_end=$(($(date +%s) + draw_seconds))
  # A check fails by exiting: each try runs in a subshell, quietly.
  until "$shoot_with" "$shoot_png" && ("$shoot_check" "$shoot_png" "$@") >/dev/null 2>&1; do
    if [ "$(date +%s)" -ge "$shoot_end" ]; then
      echo "the screen did not show it within $draw_seconds s: $shoot_png"
      return 0
    fi
    sleep 0.3
  done
}

# Usage: shoot_until_still SHOOT PNG [CHECK [ARGUMENT...]]
# As shoot_until_shown, but goes on until two screenshots in a row, a fifth of
# a second apart, show the same pixels as well: for a server that is still
# drawing (its panel, its applets, a fade) when what CHECK wants is already
# there. Without CHECK, only the stillness counts. It fails after $draw_seconds
# seconds.
shoot_until_still() {
  still_with=$1 still_png=$2
  shift 2
  still_check=${1:-true}
  [ $# -eq 0 ] || shift
  still_end=$(($(date +%s) + draw_seconds)) still_last=
  while :; do
    "$still_with" "$still_png"
    if ("$still_check" "$still_png" "$@") >/dev/null 2>&1; then
      still_now=$(identify -format '%#' "$still_png")
      [ "$still_now" != "$still_last" ] || return 0
      still_last=$still_now
    else
      still_last=
    fi
    [ "$(date +%s)" -lt "$still_end" ] || fail "the screen did not settle within $draw_seconds s: $still_png"
    sleep 0.2
  done
}

# Starts dunst with $work/dunstrc (a plain one that keeps critical notifications
# up, unless the test wrote its own) and waits for it to own the notification name.
start_dunst() {
  [ -f "$work/dunstrc" ] || printf '[global]\n    font = DejaVu Sans 13\n[urgency_critical]\n    timeout = 0\n' >"$work/dunstrc"
  start_server dunst 20 dunst -config "$work/dunstrc"
}

# Starts the installed watcher on the fake battery; its streams go to
# $work/stdout and $work/stderr.
start_watcher() {
  with_fake_sys "$work" exec "$watcher" >"$work/stdout" 2>"$work/stderr" &
  watcher_pid=$!
  track "$watcher_pid"
}

# Checks that the watcher is still running, then ends it.
stop_watcher() {
  alive "$watcher_pid" || fail "the watcher did not keep running: $(cat "$work/stderr")"
  kill "$watcher_pid"
  wait "$watcher_pid" 2>/dev/null || true
  [ ! -s "$work/stdout" ] || fail "standard output: $(cat "$work/stdout")"
}

# Lets the watcher run SECONDS, then checks that it said nothing: it kept
# running, printed nothing and sent no notification.
expect_quiet() {
  sleep "$1"
  stop_watcher
  expect_no_notify
}

# Waits for the watcher to end by itself, as it must when no notification
# server answers: with status 2 and "panic: exit status 1" first on standard error.
expect_panic() {
  set +e
  wait "$watcher_pid"
  status=$?
  set -e
  [ "$status" = 2 ] || fail "exit status $status, not 2"
  first=$(head -n 1 "$work/stderr")
  [ "$first" = "panic: exit status 1" ] || fail "standard error began '$first'"
}

# The reader of the witness's log, for awk programs that put it before their
# own: json_read(LINE) reads one message, a line of JSON, into the array j,
# each value under its path of keys and indexes (from 0) joined by SUBSEP, as
# in j["member"] or j["payload", "data", 0]; an array or an object holds its
# number of elements. In a string \", \\ and \/ are read as the character they
# stand for, and the other escapes (of control characters) stay as written, so
# that a value never spans lines nor holds a tab.
# notification() gives the fields of a notification from the arguments of a
# Notify call (or of a signal that carries the same), parted by tabs: app
# name, icon, where the icon was (app_icon, or the hint image-path or
# image_path, which a server shows before app_icon), summary, body, urgency
# and expire timeout. The urgency is the hint's byte; a value of another type
# is given with its type, as "u 2", since servers read only a byte.
witness_awk='
function json_read(line) {
  split("", j); json_text = line; json_at = 1; json_value("")
}
function json_blank() {
  while (json_at <= length(json_text) && substr(json_text, json_at, 1) ~ /[ \t\r\n]/) json_at++
}
function json_value(path,   open, ending, n, key) {
  json_blank(); open = substr(json_text, json_at, 1)
  if (open == "{" || open == "[") {
    ending = (open == "{") ? "}" : "]"
    json_at++; n = 0; json_blank()
    if (substr(json_text, json_at, 1) == ending) json_at++
    else for (;;) {
      if (open == "{") { json_blank(); key = json_string(); json_blank(); json_at++ }
      else key = n
      json_value(path == "" ? key : path SUBSEP key)
      n++; json_blank()
      if (substr(json_text, json_at++, 1) != ",") break
    }
    j[path] = n
  } else if (open == "\"") j[path] = json_string()
  else if (match(substr(json_text, json_at), /^[-+.0-9A-Za-z]+/)) {
    j[path] = substr(json_text, json_at, RLENGTH); json_at += RLENGTH
  } else json_at++
}
function json_string(   out, rest, c) {
  out = ""; json_at++
  for (;;) {
    rest = substr(json_text, json_at)
    if (!match(rest, /["\\]/)) { json_at += length(rest); return out }
    out = out substr(rest, 1, RSTART - 1); json_at += RSTART
    if (substr(rest, RSTART, 1) == "\"") return out
    c = substr(json_text, json_at++, 1)
    out = out ((c == "\"" || c == "\\" || c == "/") ? c : "\\" c)
  }
}
function notification(   d, icon, from, kind, urgency) {
  d = "payload" SUBSEP "data"
  icon = j[d, 2]; from = "app_icon"
  if ((d, 6, "image-path", "data") in j) { icon = j[d, 6, "image-path", "data"]; from = "image-path" }
  else if ((d, 6, "image_path", "data") in j) { icon = j[d, 6, "image_path", "data"]; from = "image_path" }
  kind = j[d, 6, "urgency", "type"]; urgency = j[d, 6, "urgency", "data"]
  if (kind != "y" && kind != "") urgency = kind " " urgency
  return j[d, 0] "\t" icon "\t" from "\t" j[d, 3] "\t" j[d, 4] "\t" urgency "\t" j[d, 7]
}
'

# Reads the witness's log, $work/bus.log, into one line, parted by tabs, for
# each Notify call to org.freedesktop.Notifications (by name, or to its owner
# of the moment), each answer to one of them, and each NotificationClosed
# signal, in the order the bus carried them:
#   notify TIME CALL APP ICON ICON_FROM SUMMARY BODY URGENCY TIMEOUT
#   reply TIME CALL ID
#   closed TIME ID REASON
# TIME is the bus's, in seconds since the epoch; CALL names the call by its
# sender and serial, for its answer; the fields from APP on are notification's
# (above).
bus_record() {
  awk "$witness_awk"'
    BEGIN { OFS = "\t"; d = "payload" SUBSEP "data" }
    # Only the messages read below are parsed.
    !/"member":"(Notify|NotificationClosed|NameOwnerChanged)"/ && !/"type":"method_return"/ { next }
    { json_read($0); time = sprintf("%.6f", j["timestamp-realtime"] / 1000000) }
    j["type"] == "signal" && j["member"] == "NameOwnerChanged" && j["sender"] == "org.freedesktop.DBus" {
      if (j[d, 0] == "org.freedesktop.Notifications") owner = j[d, 2]
      next
    }
    j["type"] == "method_call" && j["interface"] == "org.freedesktop.Notifications" &&
        j["member"] == "Notify" {
      if (j["destination"] != "org.freedesktop.Notifications" && j["destination"] != owner) next
      call = j["sender"] "/" j["cookie"]; calls[call] = 1
      print "notify", time, call, notification()
      next
    }
    j["type"] == "method_return" {
      call = j["destination"] "/" j["reply_cookie"]
      if (call in calls && j["payload", "type"] == "u") print "reply", time, call, j[d, 0]
      next
    }
    j["type"] == "signal" && j["interface"] == "org.freedesktop.Notifications" &&
        j["member"] == "NotificationClosed" && j["path"] == "/org/freedesktop/Notifications" {
      print "closed", time, j[d, 0], j[d, 1]
    }' "$work/bus.log"
}

# Prints one line for each Notify call of the bus record: app name, icon,
# title, body and urgency, then "answered" when the server replied with an id,
# else "unanswered", parted by "|".
notify_calls() {
  bus_record | awk -F '\t' '
    $1 == "notify" { order[++calls] = $3; line[$3] = $4 "|" $5 "|" $7 "|" $8 "|" $9 }
    $1 == "reply" && $4 > 0 { answered[$3] = 1 }
    END {
      for (i = 1; i <= calls; i++)
        print line[order[i]] "|" (order[i] in answered ? "answered" : "unanswered")
    }'
}

# Prints how many Notify calls the server answered (see notify_calls).
answered() {
  notify_calls | grep -c '|answered$' || true
}

# Checks that the bus carried exactly one Notify call, the watcher's, and that
# the server answered it.
expect_one_notify() {
  want="notify-send|$icon|$want_title|$want_body|2|answered"
  got=$(notify_calls)
  [ "$got" = "$want" ] || fail "the bus carried '$got', not '$want' once"
  [ -f "$icon" ] || fail "the icon $icon is not installed"
}

# Prints the seconds from the first Notify call of the bus record to the
# server's NotificationClosed signal for the id it answered and the reason that
# signal gives (1 when it expired), as "SECONDS REASON"; or the seconds since
# the call and "shown" while none came.
notify_fate() {
  bus_record | awk -F '\t' -v now="$(date +%s.%N)" '
    $1 == "notify" && called == "" { call = $3; called = $2 }
    $1 == "reply" && call != "" && $3 == call { id = $4 }
    # A server may close it before it answers the call (Budgie in Do Not
    # Disturb does), so the id is matched once the whole record is read.
    $1 == "closed" && called != "" && !($3 in closed) { closed[$3] = $2; reason[$3] = $4 }
    END {
      if (called == "") exit 1
      if (id in closed) { printf "%.1f %s\n", closed[id] - called, reason[id]; exit }
      printf "%.1f shown\n", now - called
    }'
}

# Succeeds once the server has closed the notification (see notify_fate).
notify_closed() {
  closed_fate=$(notify_fate) && [ "${closed_fate#* }" != shown ]
}

# Checks that the notification is still shown SECONDS after the Notify call,
# waiting until then: longer than servers show one that may expire. The wait
# has a tenth of a second to spare, since notify_fate rounds to one, and the
# moment of the check is checked too: a look before SECONDS proves nothing.
expect_stays() {
  fate=$(notify_fate) || fail "no Notify call on the bus"
  sleep "$(echo "$1 ${fate% *}" | awk '{ print($1 > $2 ? $1 - $2 + 0.1 : 0) }')"
  fate=$(notify_fate)
  [ "${fate#* }" = shown ] || fail "the notification was closed ${fate% *} s after it was sent"
  echo "${fate% *} $1" | awk '{ exit !($1 >= $2) }' ||
    fail "the notification was looked at ${fate% *} s after it was sent, before $1 s"
  echo "still shown after ${fate% *} s"
}

# Usage: expect_expires FROM TO [REASON]
# Checks that the server takes the notification down by itself between FROM
# and TO seconds after the Notify call, waiting for it until then, with the
# REASON that its NotificationClosed gives (1 by default: it expired).
expect_expires() {
  wait_for notify_closed "$(($2 + 1))" ||
    fail "the notification was still shown $(notify_fate)"
  fate=$(notify_fate)
  echo "$fate" | awk -v from="$1" -v to="$2" -v reason="${3:-1}" \
    '{ exit !($2 == reason && $1 >= from && $1 <= to) }' ||
    fail "the notification was closed after ${fate% *} s, reason ${fate#* }," \
      "not with reason ${3:-1} in $1-$2 s"
  echo "taken down after ${fate% *} s, reason ${fate#* }"
}

# Usage: expect_leaves_screen COLOUR FROM TO
# For a server that sends no NotificationClosed: checks that the screen loses
# the notification, fewer than 1000 pixels of its COLOUR #RRGGBB left, between
# FROM and TO seconds after the Notify call, waiting for it until then.
expect_leaves_screen() {
  # shellcheck disable=SC2034 # read by the condition, which wait_for evaluates
  colour=$1
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for '[ "$(import -window root png:- | pixels - "$colour")" -lt 1000 ]' "$(($3 + 7))" ||
    fail "the notification was still shown $(notify_fate)"
  fate=$(notify_fate)
  echo "$fate" | awk -v from="$2" -v to="$3" '{ exit !($1 >= from && $1 <= to) }' ||
    fail "the notification was taken down after ${fate% *} s, not in $2-$3 s"
  echo "taken down after ${fate% *} s"
}

# Succeeds once a Notify call has crossed the bus.
notify_sent() {
  bus_record | grep -q '^notify'
}

# Checks that no Notify call crossed the bus.
expect_no_notify() {
  ! notify_sent || fail "Notify was called: $(notify_calls)"
}

# Prints how many pixels of the PNG are of the colour #RRGGBB (in capitals),
# each channel within 24 of it, since drawing blends edges.
pixels() {
  convert "$1" -format %c histogram:info:- | colour_count "$2"
}
# The same from a PNG's colours, as convert's histogram lists them, on
# standard input.
colour_count() {
  awk -v want="$1" '
    function near(a, b) { return a - b <= 24 && b - a <= 24 }
    function hex(at) { return index("0123456789ABCDEF", substr(want, at, 1)) - 1 }
    BEGIN { for (i = 1; i <= 3; i++) c[i] = hex(2 * i) * 16 + hex(2 * i + 1) }
    match($0, /\([0-9]+,[0-9]+,[0-9]+/) {
      split(substr($0, RSTART + 1, RLENGTH - 1), p, ",")
      if (near(p[1], c[1]) && near(p[2], c[2]) && near(p[3], c[3])) sum += $1
    }
    END { print sum + 0 }'
}

# Usage: check_screen PNG FRAME_COLOUR FRAME_PIXELS RED_PIXELS TEXT_COLOUR TEXT_PIXELS [RED]
# Checks a screenshot for more than the given numbers of pixels of the
# notification's frame colour, of the icon's red (RED, where the server dims
# it) and of the text colour.
check_screen() {
  # One reading of the screenshot, for the three counts.
  colours=$(convert "$1" -format %c histogram:info:-)
  frame=$(echo "$colours" | colour_count "$2") red=$(echo "$colours" | colour_count "${7:-#DC2626}")
  text=$(echo "$colours" | colour_count "$5")
  echo "on screen: $frame frame, $red icon and $text text pixels"
  [ "$frame" -gt "$3" ] || fail "no notification on the screen"
  [ "$red" -gt "$4" ] || fail "no battery icon in the notification"
  [ "$text" -gt "$6" ] || fail "no text in the notification"
}

# A fullscreen window, under X or Wayland.

# The colour of the fullscreen windows, which no server draws: where the
# window is fullscreen, it covers the screen but for what is shown above it.
# Under X and sway, the window's title or app id is fullscreen_name.
fullscreen_colour='#2050C0'
fullscreen_name=fullscreen

# Usage: start_fullscreen_window COLOUR
# Starts a window of one colour #RRGGBB that asks the window manager or
# compositor for fullscreen (gjs and GTK 3, on the session's DISPLAY or
# WAYLAND_DISPLAY), and waits until the window system has made it fullscreen
# and focused, as the window itself is told. Its pid is in window_pid.
start_fullscreen_window() {
  : >"$work/window.state"
  gjs "$lib/fullscreen-window.js" "$1" "$work/window.state" >"$work/window.log" 2>&1 &
  window_pid=$!
  track "$window_pid"
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for '[ "$(cat "$work/window.state")" = "fullscreen focused" ]' 30 ||
    fail "the window is '$(cat "$work/window.state")', not fullscreen and focused:" \
      "$(tail -n 5 "$work/window.log")"
}

# Has the window of start_fullscreen_window leave fullscreen, and waits until
# the window system has made it so, the window still focused.
leave_fullscreen() {
  kill -USR1 "$window_pid"
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for '[ "$(cat "$work/window.state")" = focused ]' 30 ||
    fail "the window is '$(cat "$work/window.state")', not focused out of fullscreen"
}

# Usage: expect_covered PNG COLOUR [PERCENT]
# Checks that the screenshot is all of COLOUR #RRGGBB but for 1 % of it (or
# PERCENT % of it, for a shell that keeps its bars above a fullscreen window):
# the fullscreen window covers everything else.
expect_covered() {
  covered=$(pixels "$1" "$2") all=$(identify -format '%[fx:w*h]' "$1")
  [ "$covered" -ge $((all * ${3:-99} / 100)) ] ||
    fail "the fullscreen window covers $covered of the screen's $all pixels: $1"
}

# Checks, under X, that the window manager has made the active window (the
# root's _NET_ACTIVE_WINDOW) fullscreen, by its _NET_WM_STATE, and that it is
# the one start_fullscreen_window started; waits for it a few seconds, since
# the window manager sets these after it has told the window.
expect_x_fullscreen() {
  wait_for x_active_fullscreen 10 ||
    fail "the active window is not the fullscreen one: $(fullscreen_state)"
}
x_active_fullscreen() {
  case $(fullscreen_state) in
    *"WM_NAME = \"$fullscreen_name\""*_NET_WM_STATE_FULLSCREEN*) ;;
    *) return 1 ;;
  esac
}

# Waits for an X window manager to have taken the screen, by the root's
# _NET_SUPPORTING_WM_CHECK; LOG is the window manager's, for the failure message.
wait_for_x_wm() {
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 30 ||
    fail "no window manager: $(tail -n 5 "$1")"
}

# The alert held back by a server's Do Not Disturb (or pause) mode.

# Usage: keep_off_screen SHOOT PNG COLOUR PIXELS SECONDS
# Takes screenshots into PNG with `SHOOT PNG` for SECONDS (a measured quiet
# period, longer than a server takes to draw a notification held back, were it
# not), failing at the first that shows more than PIXELS pixels of COLOUR.
keep_off_screen() {
  quiet_end=$(($(date +%s) + $5))
  while [ "$(date +%s)" -lt "$quiet_end" ]; do
    "$1" "$2"
    [ "$(pixels "$2" "$3")" -le "$4" ] || fail "the notification is on the screen: $2"
    sleep 0.3
  done
}

# Usage: expect_not_shown SHOOT PNG COLOUR SECONDS
# Waits for the server to answer the watcher's Notify call, then keeps the
# notification's COLOUR (#RRGGBB) to 1000 pixels at most for SECONDS.
expect_not_shown() {
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for '[ "$(answered)" -ge 1 ]' || fail "the server answered no Notify call: $(notify_calls)"
  keep_off_screen "$1" "$2" "$3" 1000 "$4"
  echo "not on the screen for $4 s after the server answered"
}

# Usage: expect_off_screen COLOUR PIXELS SECONDS
# The same on the X display, from now and at most PIXELS pixels of COLOUR.
expect_off_screen() {
  keep_off_screen import_root "$work/held.png" "$1" "$2" "$3"
}

# A fullscreen window under X.

# Usage: start_x_window_manager NAME COMMAND [ARGUMENT...]
# Starts an X window manager, its output in $work/NAME.log, and waits until
# it has taken the screen (see wait_for_x_wm).
start_x_window_manager() {
  wm_name=$1
  shift
  "$@" >"$work/$wm_name.log" 2>&1 &
  track $!
  wait_for_x_wm "$work/$wm_name.log"
}

# Starts an xterm of the fullscreen colour (its text and cursor too) that asks
# the window manager for fullscreen, its pid in fullscreen_pid, and waits
# until the window manager has made it so (see x_fullscreen_focused) and the
# screen shows it, in $work/fullscreen.png: 99 % of it the window's colour.
# The xterm asks only a window manager that says it can, so it starts once
# one does.
start_fullscreen_x_window() {
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for 'xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN' 30 ||
    fail "no window manager that makes windows fullscreen: $(xprop -root _NET_SUPPORTED 2>&1)"
  xterm -fullscreen -title "$fullscreen_name" -bg "$fullscreen_colour" -fg "$fullscreen_colour" \
    -cr "$fullscreen_colour" -e sleep infinity >"$work/xterm.log" 2>&1 &
  fullscreen_pid=$!
  track "$fullscreen_pid"
  wait_for x_fullscreen_focused 30 ||
    fail "the window did not go fullscreen and focused: $(fullscreen_state) $(cat "$work/xterm.log")"
  echo "fullscreen and focused: $(fullscreen_state)"
  shoot_until_still import_root "$work/fullscreen.png" expect_covered "$fullscreen_colour"
}

# Prints the active window (the root's _NET_ACTIVE_WINDOW), its title, its
# _NET_WM_STATE and its size and place on the screen.
fullscreen_state() {
  active=$(xprop -root -notype _NET_ACTIVE_WINDOW 2>/dev/null |
    sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
  # xwininfo waits for a click on a window for the id 0.
  case $active in "" | 0x0) echo "no active window"; return 0 ;; esac
  echo "$active $(xprop -id "$active" -notype WM_NAME _NET_WM_STATE 2>/dev/null | tr '\n' ' ')" \
    "$(xwininfo -id "$active" 2>/dev/null | awk -F: '
      /Absolute upper-left X/ { x = $2 + 0 } /Absolute upper-left Y/ { y = $2 + 0 }
      /^ *Width/ { w = $2 + 0 } /^ *Height/ { h = $2 + 0 }
      END { printf "%dx%d+%d+%d", w, h, x, y }')"
}

# Succeeds while the active window is the xterm, its window manager has set
# its _NET_WM_STATE_FULLSCREEN, and it covers the whole screen from its top
# left corner.
x_fullscreen_focused() {
  screen=$(xwininfo -root | sed -n 's/^ *-geometry \([0-9]*x[0-9]*\).*/\1/p')
  case $(fullscreen_state) in
    *"WM_NAME = \"$fullscreen_name\""*_NET_WM_STATE_FULLSCREEN*" ${screen}+0+0") ;;
    *) return 1 ;;
  esac
}

# Usage: expect_fullscreen PNG PERCENT
# Checks that the xterm is still fullscreen and focused, and that its colour
# covers PERCENT % of the screenshot PNG (what the notification leaves of it).
expect_fullscreen() {
  x_fullscreen_focused || fail "the window is no longer fullscreen and focused: $(fullscreen_state)"
  expect_covered "$1" "$fullscreen_colour" "$2"
}

# A fullscreen window under sway.

# Succeeds while the test's foot is sway's focused window, and fullscreen.
sway_fullscreen_focused() {
  swaymsg -t get_tree 2>/dev/null | jq -e --arg app "$fullscreen_name" \
    '[.. | objects | select(.app_id? == $app and .focused and .fullscreen_mode == 1)] | length == 1' \
    >/dev/null
}

# Starts a foot of one colour (text and cursor too) under the sway of
# start_sway, makes it fullscreen with sway's own command, and waits until it
# is fullscreen, focused and covers the screen (a screenshot in
# $work/fullscreen.png).
start_fullscreen_sway_window() {
  SWAYSOCK=$(first_existing "$XDG_RUNTIME_DIR"/sway-ipc.*.sock) || fail "no socket of sway's"
  export SWAYSOCK
  colour=$(echo "$fullscreen_colour" | tr -d '#')
  foot --app-id="$fullscreen_name" -o "colors.background=$colour" -o "colors.foreground=$colour" \
    -o "cursor.color=$colour $colour" sleep infinity >"$work/foot.log" 2>&1 &
  track $!
  # shellcheck disable=SC2016 # expanded by wait_for at each try
  wait_for 'swaymsg "[app_id=$fullscreen_name] fullscreen enable" >/dev/null 2>&1' ||
    fail "no foot window: $(cat "$work/foot.log")"
  wait_for sway_fullscreen_focused || fail "foot is not fullscreen with the focus: $(swaymsg -t get_tree |
    jq -c --arg app "$fullscreen_name" '.. | objects | select(.app_id? == $app) | {focused, fullscreen_mode}')"
  shoot_until_still grim "$work/fullscreen.png" expect_covered "$fullscreen_colour"
}

# Do Not Disturb, proven on.

# Sends a notification of normal urgency from "control", before the watcher
# starts: one that the mode keeps off the screen, where it lets the alert through.
send_control() {
  notify-send -a control "Not now" "Held back"
}

# Usage: expect_control_then_notify [AFTER]
# Checks that the bus carried the control's Notify call, then the watcher's
# alone, then AFTER (0 by default) more of the control's, and that the server
# answered them all.
expect_control_then_notify() {
  got=$(notify_calls)
  control="control||Not now|Held back|1|answered"
  want="notify-send|$icon|$want_title|$want_body|2|answered"
  expected=$(echo "$control"; echo "$want"; for _ in $(seq "${1:-0}"); do echo "$control"; done)
  [ "$got" = "$expected" ] || fail "the bus carried '$got', not '$expected'"
}

# Prints SECONDS more than the time since the control's Notify call: called
# just before the watcher starts, what expect_stays, which counts from the
# first call on the bus, needs to look SECONDS after the watcher's.
after_control() {
  notify_fate | awk -v more="$1" '{ print $1 + more }'
}
