#!/bin/sh
# Usage: texts_test.sh sanitizers|run-time|sub-uids|labels SOURCE_DIR WORK_DIR [CTEST BUILD_DIR]
#        texts_test.sh no-manager SOURCE_DIR WORK_DIR UNIT
#
# Checks that the texts say what the code does, where a text names what the
# code decides:
#   sanitizers  the labels that HACKING.md says the sanitizer run leaves out
#               are those that the asan test preset excludes, and those that
#               debian/README.source says the package build's tests leave out
#               are those of debian/rules
#   run-time    the autostart script runs with nothing on PATH but the tools
#               that the README names for it, started and stopped, with and
#               without a user manager (systemctl a stand-in), and each of them
#               but systemctl comes from an Essential package; those that it
#               checks for before it starts are those that the README (but sh)
#               and the manual name
#   sub-uids    the sub-UID range that the test command gives root (and that
#               its skip lines and debian/README.source name) is the one that
#               the README and HACKING.md name, with /etc/subuid
#   labels      every label of a test of the build (CTEST, BUILD_DIR) has its
#               row in HACKING.md's table of labels, and no ctest command of
#               the texts gives -L a label that is not anchored (-L takes a
#               regular expression: -L install takes installed too)
#   no-manager  what the README and the manual say of systemctl where no user
#               manager runs, on a machine that systemd booted (faked in a
#               mount namespace of its own) with UNIT in a home: enable --now
#               and disable --now fail and change no link, and --root=/ makes
#               and removes the link
# Exits 77 (skipped) when a tool is missing, unless CI=true.
# shellcheck disable=SC2016 # backticks in single quotes are Markdown's, not the shell's
set -eu
kind=$1 source=$2 work=$3

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
work=$(fresh_dir "$work")

# flat FILE: the file as one line, so that a sentence is found across its line breaks.
flat() {
  tr '\n' ' ' <"$1" | tr -s ' '
}
# between FILE BEFORE AFTER: the text of FILE from after the first BEFORE to
# before the first AFTER that follows it (both taken as they are).
between() {
  flat "$1" | awk -v before="$2" -v after="$3" '{
    start = index($0, before); if (!start) exit
    rest = substr($0, start + length(before)); end = index(rest, after)
    if (end) print substr(rest, 1, end - 1) }'
}
# words: each word in backticks on the standard input, one a line, sorted.
quoted_words() {
  grep -o '`[^`]*`' | tr -d '`' | sort
}
# same WHAT GOT WANT: fails unless the two lists of lines are the same.
same() {
  [ "$2" = "$3" ] ||
    fail "$1: the text says $(printf '%s' "$2" | paste -sd ' ' -), the code $(printf '%s' "$3" | paste -sd ' ' -)"
}

case $kind in
  sanitizers)
    preset=$(awk '/"testPresets"/ { tests = 1 } tests && /"name": "asan"/ { asan = 1 }
      asan && /"label":/ { print; exit }' "$source/CMakePresets.json" |
      sed -n 's/.*"\^(\([^)]*\))\$".*/\1/p' | tr '|' '\n' | sort)
    [ -n "$preset" ] || fail "no excluded labels found in the asan test preset"
    said=$(between "$source/HACKING.md" 'but for the tests labelled' 'which its test preset leaves out' |
      quoted_words)
    same "HACKING.md's labels that the sanitizer run leaves out" "$said" "$preset"

    rules=$(sed -n "s/.*--label-exclude '\([^']*\)'.*/\1/p" "$source/debian/rules" | tr '|' '\n' | sort)
    [ -n "$rules" ] || fail "no excluded labels found in debian/rules"
    said=$(between "$source/debian/README.source" 'it leaves out the labels ' ')' |
      sed 's/ and /, /' | tr ',' '\n' | tr -d ' ' | sort)
    same "debian/README.source's labels that dh_auto_test leaves out" "$said" "$rules"
    ;;

  run-time)
    need_commands dpkg:dpkg dpkg-query:dpkg
    readme=$source/README.md
    tools=$(between "$readme" 'for its autostart script, ' ', which every Debian system has' | quoted_words)
    manager=$(between "$readme" 'their packages are Essential), and ' ' where a systemd user manager runs' |
      quoted_words)
    [ -n "$tools" ] || fail "the README names no tool of the autostart script"
    [ "$manager" = systemctl ] || fail "the README names '$manager' for a user manager, not systemctl"

    # The tools that the script checks for before it starts, as the README and
    # the manual name them.
    checked=$(sed -n 's/^tools="\(.*\)"$/\1/p' "$source/dist/autostart.in" | tr ' ' '\n' | sort)
    [ -n "$checked" ] || fail "no tools= line in the autostart script"
    same "the README's tools of the autostart script, but sh" "$(printf '%s\n' "$tools" | grep -vx sh)" \
      "$checked"
    said=$(between "$source/dist/battery-watch.1.in" 'without a tool the script runs' 'it writes one line' |
      tr -d '(),' | tr ' ' '\n' | grep -v -e '^\.' -e '^$' | sort)
    same "the manual's tools of the autostart script" "$said" "$checked"

    # Each from an Essential package, as the README says.
    for tool in $tools; do
      path=$(command -v "$tool") || fail "$tool, which the README names, is not on PATH"
      real=$(readlink -f "$path")
      owner=
      for candidate in "$real" "${real#/usr}" "$path" "/usr$path"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/^\([^:,]*\).*/\1/p') && [ -n "$owner" ] && break
      done
      [ -n "$owner" ] || fail "no package owns $real ($tool)"
      [ "$(dpkg-query -W -f='${Essential}' "$owner")" = yes ] ||
        fail "$tool comes from $owner, which is not Essential"
    done

    # The script as an install configures it, with stand-ins that note how they
    # were run, on a PATH of the README's tools alone.
    bin=$work/bin
    mkdir "$bin"
    for tool in $tools; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
    record=$work/record
    stand_in() {
      printf '#!/bin/sh\nprintf "%%s\\n" "%s $*" >>"%s"\n%s\n' "$1" "$record" "${2:-}" >"$work/$1"
      chmod +x "$work/$1"
    }
    stand_in supervisor
    stand_in has-battery
    stand_in watcher
    sed -e "s|@BATTERY_WATCH_PATH_SHELL@|'$work/watcher'|" \
      -e "s|@BATTERY_WATCH_SUPERVISOR_SHELL@|'$work/supervisor'|" \
      -e "s|@BATTERY_WATCH_HAS_BATTERY_SHELL@|'$work/has-battery'|" \
      "$source/dist/autostart.in" >"$work/autostart"
    grep -q @ "$work/autostart" && fail "a placeholder of the script is left: $(grep @ "$work/autostart")"
    # A user manager that answers as a running one does, with the unit loaded.
    mkdir "$work/manager"
    cat >"$work/manager/systemctl" <<EOF
#!/bin/sh
printf '%s\n' "systemctl \$*" >>"$record"
case "\$*" in
  "--user show-environment") printf 'PATH=/usr/bin\n' ;;
  "--user show --property=LoadState --value battery-watch.service") printf 'loaded\n' ;;
esac
EOF
    chmod +x "$work/manager/systemctl"

    # run NAME PATH ARGUMENT...: runs the script, which must end well and say
    # that no command was not found.
    run() {
      name=$1 path=$2
      shift 2
      : >"$record"
      env -i PATH="$path" HOME="$work" DISPLAY=:0 /bin/sh "$work/autostart" "$@" \
        >"$work/$name.out" 2>&1 || fail "$name: the script failed: $(cat "$work/$name.out")"
      ! grep -q 'not found' "$work/$name.out" || fail "$name: $(cat "$work/$name.out")"
    }
    run start "$bin"
    [ "$(tail -n 1 "$record")" = "supervisor start $work/watcher" ] ||
      fail "start: the supervisor did not start: $(cat "$record")"
    run stop "$bin" stop
    [ "$(cat "$record")" = "supervisor stop" ] || fail "stop: $(cat "$record")"
    run start-with-manager "$bin:$work/manager"
    if ! grep -qx 'systemctl --user import-environment DISPLAY' "$record" ||
      [ "$(tail -n 1 "$record")" != "systemctl --user --no-block start battery-watch.service" ]; then
      fail "start with a user manager: $(cat "$record")"
    fi
    run stop-with-manager "$bin:$work/manager" stop
    [ "$(tail -n 1 "$record")" = "supervisor stop --unit-stopped" ] ||
      fail "stop with a user manager: $(cat "$record")"
    ;;

  sub-uids)
    # Wherever the test command's install step and the skip lines keep it.
    pattern='usermod --add-subuids [0-9-]* --add-subgids [0-9-]*'
    given=$({
      grep -rhos --include='*.sh' --exclude-dir=build --exclude-dir=.git -e "$pattern" "$source"
      grep -hos -e "$pattern" "$source/debian/README.source"
    } | sort -u)
    [ -n "$given" ] || fail "no usermod --add-subuids found in the shell files"
    [ "$(printf '%s\n' "$given" | wc -l)" -eq 1 ] || fail "the sub-UID ranges differ: $given"
    range=$(printf '%s\n' "$given" | sed 's/.*--add-subuids \([0-9-]*\) .*/\1/')
    [ "$given" = "usermod --add-subuids $range --add-subgids $range" ] ||
      fail "the sub-UIDs and sub-GIDs differ: $given"
    for text in README.md HACKING.md; do
      flat "$source/$text" | grep -q "sub-UIDs and sub-GIDs, $range, in \`/etc/subuid\` and \`/etc/subgid\`" ||
        fail "$text does not say that root gets the sub-UIDs and sub-GIDs $range in /etc/subuid and /etc/subgid"
    done
    ;;

  labels)
    ctest=$4 build=$5
    # The build's tests as CTest lists them, from a copy of its test files, so
    # that the listing writes nothing into the build folder.
    (cd "$build" && find . -name CTestTestfile.cmake) | while read -r file; do
      mkdir -p "$work/listing/$(dirname "$file")"
      cp "$build/$file" "$work/listing/$file"
    done
    labels=$("$ctest" --test-dir "$work/listing" -N -V | sed -n 's/^ *Labels: *//p' | tr ' ' '\n' |
      sort -u)
    [ -n "$labels" ] || fail "the build's tests have no labels"
    rows=$(sed -n '/^## The tests, by label/,/^## /s/^| `\([a-z0-9-]*\)` |.*/\1/p' "$source/HACKING.md")
    for label in $labels; do
      printf '%s\n' "$rows" | grep -qx "$label" || fail "the label $label has no row in HACKING.md's table"
    done
    for text in README.md HACKING.md debian/README.source; do
      bare=$(grep -o '`ctest [^`]*`' "$source/$text" | grep -e "-L [^']" -e "-L '[^^]" -e "-L '[^']*[^$]'" || true)
      [ -z "$bare" ] || fail "$text gives ctest a label without ^ and \$: $bare"
    done
    ;;

  no-manager)
    unit=$4
    need_commands systemctl:systemd unshare:util-linux
    if [ "${5:-}" != --inside ]; then
      for namespace in "--map-root-user --mount" --mount; do
        # shellcheck disable=SC2086 # one word an option
        if unshare $namespace true 2>/dev/null; then
          exec unshare $namespace "$0" "$kind" "$source" "$work" "$unit" --inside
        fi
      done
      skip_because "no mount namespace of our own (unshare --mount) for a machine that systemd booted"
    fi
    # systemctl takes a machine with /run/systemd/system for one that systemd
    # booted, where it asks the user manager, and there is none to ask.
    mount -t tmpfs battery-watch-test /run
    mkdir -p /run/systemd/system
    home=$work/home
    mkdir -p "$home/.local/share/systemd/user"
    cp "$unit" "$home/.local/share/systemd/user/battery-watch.service"
    link=$home/.config/systemd/user/graphical-session.target.wants/battery-watch.service
    # manager ARGUMENT...: systemctl --user for a login without a user manager.
    manager() {
      env -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS HOME="$home" systemctl --user "$@" \
        >"$work/out" 2>&1
    }
    ! manager enable --now battery-watch.service || fail "enable --now passed: $(cat "$work/out")"
    grep -q 'Failed to connect to bus' "$work/out" || fail "enable --now said: $(cat "$work/out")"
    [ ! -e "$link" ] || fail "enable --now made the link"
    manager --root=/ enable battery-watch.service || fail "--root=/ enable: $(cat "$work/out")"
    [ -L "$link" ] || fail "--root=/ enable made no link: $(cat "$work/out")"
    ! manager disable --now battery-watch.service || fail "disable --now passed: $(cat "$work/out")"
    grep -q 'Failed to connect to bus' "$work/out" || fail "disable --now said: $(cat "$work/out")"
    [ -L "$link" ] || fail "disable --now removed the link"
    manager --root=/ disable battery-watch.service || fail "--root=/ disable: $(cat "$work/out")"
    [ ! -e "$link" ] || fail "--root=/ disable left the link: $(cat "$work/out")"
    ;;
esac
echo "passed: $kind"
