#!/bin/sh
# Usage: install_test.sh paths|records|home|modes|refusals|readonly SOURCE_DIR WORK_DIR
#
# Installs and uninstalls a release build of SOURCE_DIR under WORK_DIR as a user
# would, among other programs' files:
#   paths    prefixes with a space, brackets, $, % and a quote: the unit, the
#            autostart entry, its script and the manual name the installed paths
#            as their readers parse them; the uninstall leaves the folders that
#            were there before and the other programs' files in them; the
#            unit's and the entry's folders chosen at configure time
#   records  DESTDIRs with brackets: an uninstall undoes its own install alone,
#            keeps a file that changed since the install or that the install
#            did not put down, and removes only the empty folders it made; the
#            record of the files is one that sha256sum --check passes; a
#            DESTDIR with ';', and a prefix and DESTDIR spelt otherwise
#   home     a home install (HOME with a space) over the user's own autostart
#            entry, and over ours once the user changed it: both stay, and say so
#   modes    installs under the umasks 000 and 077: folders 755, files 644 and
#            the programs 755, a folder that was there keeps its mode, and another
#            user runs the script and reads the unit and the icon (as root)
#   refusals an install to another prefix than the configured one, and an
#            install or uninstall with a relative DESTDIR or one with a
#            backslash: one line says what to do, and nothing is written; an
#            uninstall that finds a record of an earlier version says so
#   readonly an uninstall that cannot remove files or an emptied folder from a
#            read-only folder: one line for each, it fails, and the next one,
#            once the folder is writable, removes them
# Exits 77 (skipped) when a tool is missing, unless CI=true.
set -eu
group=$1 source=$2 work=$3

lib=$(cd "$(dirname "$0")/../lib" && pwd)
# shellcheck source=tests/lib/helpers.sh
. "$lib/helpers.sh"
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
need_commands cmake:cmake ninja:ninja-build dash:dash systemd-analyze:systemd "$generator:systemd" \
  desktop-file-validate:desktop-file-utils groff:groff-base
# The groups that mount (a tmpfs that every user can reach, a read-only folder)
# run, as root, in a mount namespace of their own, which ends with them.
case $group in
  modes | readonly)
    if [ "$(id -u)" -eq 0 ] && [ -z "${BATTERY_WATCH_TEST_NAMESPACE:-}" ]; then
      need_commands unshare:util-linux mount:mount
      export BATTERY_WATCH_TEST_NAMESPACE=1
      exec unshare --mount --propagation private sh "$0" "$@"
    fi
    ;;
esac

# A run that failed may have left a folder read-only (readonly, as a user).
[ ! -d "$work" ] || chmod -R u+w "$work"
work=$(fresh_dir "$work")
# systemd-analyze reads the user manager's socket paths, which must stay short.
runtime=$(short_dir runtime.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"

# build DIR PREFIX [OPTION...]: a release tree of the source for PREFIX (HOME
# as it is), configured with the OPTIONs too.
build() {
  build_dir=$1 build_prefix=$2
  shift 2
  cmake -S "$source" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$build_prefix" "$@" >"$build_dir.log" 2>&1 ||
    fail "configure: $(cat "$build_dir.log")"
  cmake --build "$build_dir" >>"$build_dir.log" 2>&1 || fail "build: $(cat "$build_dir.log")"
}

# run_install|run_uninstall DIR [DESTDIR]: its output in DIR.out.
run_install() {
  DESTDIR=${2:-} cmake --install "$1" >"$1.out" 2>&1 || fail "install: $(cat "$1.out")"
}
run_uninstall() {
  DESTDIR=${2:-} cmake --build "$1" --target uninstall >"$1.out" 2>&1 ||
    fail "uninstall: $(cat "$1.out")"
}

# Every path under ROOT, with each file's checksum.
tree() {
  [ ! -d "$1" ] || (cd "$1" && find . ! -name . \( -type f -exec cksum {} + -o -print \) |
    LC_ALL=C sort)
}

# same_tree ROOT BEFORE WHAT: ROOT is as the file BEFORE lists it.
same_tree() {
  tree "$1" >"$2.now"
  diff -u "$2" "$2.now" >&2 || fail "$3"
}

# A file of another program, at PATH.
foreign() {
  mkdir -p "$(dirname "$1")"
  printf 'another program: %s\n' "$(basename "$1")" >"$1"
}

# kept_lines OUTPUT: the Kept lines of a cmake run's output, without "-- ".
kept_lines() {
  sed -n 's/^-- Kept: //p' "$1"
}

# The manual MANUAL as text, in lines long enough that no path breaks.
manual_text() {
  LC_ALL=C.UTF-8 groff -man -Tascii -rLL=400n -rHY=0 -P-cbou "$1"
}

# A string value KEY of a desktop entry, its escapes undone.
entry_string() {
  sed -n "s/^$2=//p" "$1" | sed 's/\\s/ /g; s/\\\\/\\/g'
}

# check_paths PREFIX UNIT GENERATED MANUAL: the installed files under PREFIX,
# and the manual MANUAL, name it as their readers parse it. UNIT is "runs", or
# "refused" where systemd runs no program from such a path; GENERATED is "runs"
# where systemd's autostart generator is to make a unit of the entry that does,
# or "-" (it starts no program from a path with a quote, a $, a ` or a %).
check_paths() {
  prefix=$1 unit_result=$2 generated=$3 manual=$4
  watcher=$prefix/bin/battery-watch
  script=$prefix/libexec/battery-watch/autostart
  entry=$prefix/etc/xdg/autostart/battery-watch.desktop
  unit=$prefix/lib/systemd/user/battery-watch.service

  # The script's own line, run as it runs it.
  line=$(grep '^watcher=' "$script")
  # shellcheck disable=SC2016 # expanded by dash, after the script's line
  got=$(dash -c "set -u; $line"'
    [ -x "$watcher" ] || { echo "not a program: $watcher"; exit 1; }
    printf "%s\n" "$watcher"' 2>&1) || fail "the script's $line: $got"
  [ "$got" = "$watcher" ] || fail "the script's $line names $got"
  line=$(grep '^ *battery_check=' "$script")
  # shellcheck disable=SC2016 # expanded by dash, after the script's line
  got=$(dash -c "set -u; $line"'
    [ -x "$battery_check" ] || { echo "not a program: $battery_check"; exit 1; }
    printf "%s\n" "$battery_check"' 2>&1) || fail "the script's $line: $got"
  [ "$got" = "$prefix/libexec/battery-watch/has-battery" ] || fail "the script's $line names $got"

  output=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $output"
  [ -z "$output" ] || fail "desktop-file-validate: $output"
  got=$(entry_exec "$entry")
  [ "$got" = "$script" ] || fail "the entry's $(grep '^Exec=' "$entry") runs: $got"
  got=$(entry_string "$entry" TryExec)
  [ "$got" = "$watcher" ] || fail "the entry's TryExec= is $got"
  got=$(entry_string "$entry" Icon)
  [ -f "$got" ] || fail "the entry's Icon= $got is not installed"

  verified=yes
  output=$(verify_unit "$unit") || verified=no
  case $unit_result/$verified/$output in
    runs/yes/) ;;
    "refused/no/"*"Executable name contains special characters"*) ;;
    *) fail "systemd-analyze verify ($verified): $output" ;;
  esac

  # The entry as systemd's autostart generator turns it into a unit, which
  # must start the script.
  if [ "$generated" = runs ]; then
    rm -rf "$work/generated"
    mkdir -p "$work/generated"
    XDG_CONFIG_HOME=$work/generated/none XDG_CONFIG_DIRS=$prefix/etc/xdg \
      "$generator" "$work/generated" "$work/generated" "$work/generated"
    set -- "$work"/generated/app-*.service
    [ -f "$1" ] || fail "the autostart generator made no unit of the entry"
    output=$(verify_unit "$1") ||
      fail "systemd-analyze verify of the generated unit: $output"
    grep -qF "$script" "$1" || fail "the generated unit has $(grep '^ExecStart=' "$1")"
  fi

  output=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$manual" 2>&1) || fail "groff: $output"
  [ -z "$output" ] || fail "groff: $output"
  manual_text "$manual" >"$work/manual.txt"
  grep -qF "exec $script" "$work/manual.txt" || fail "the manual does not name $script"
}

case $group in
  paths)
    # prefix below the work folder | the unit | the unit generated of the entry
    while IFS='|' read -r name unit_result generated; do
      prefix=$work/$name
      dir=$work/build-$(printf '%s' "$name" | cksum | cut -d ' ' -f 1)
      build "$dir" "$prefix"
      # Another program's file in a folder that was there, and an empty one.
      foreign "$prefix/share/man/man1/other.1.gz"
      mkdir -p "$prefix/bin"
      tree "$prefix" >"$dir.before"
      run_install "$dir"
      check_paths "$prefix" "$unit_result" "$generated" "$dir/battery-watch.1"
      # And one in a folder that the install made.
      foreign "$prefix/lib/systemd/user/other.service"
      run_uninstall "$dir"
      [ -f "$prefix/lib/systemd/user/other.service" ] ||
        fail "the uninstall under '$name' removed another program's file"
      rm "$prefix/lib/systemd/user/other.service"
      rmdir "$prefix/lib/systemd/user" "$prefix/lib/systemd" "$prefix/lib"
      same_tree "$prefix" "$dir.before" "the uninstall under '$name' did not leave it as it was"
      echo "passed: $name"
    done <<'TABLE'
a b|runs|runs
x[1]*? &(~)|runs|runs
$x %h 100% `q`|runs|-
Jane O'Brien|refused|-
TABLE

    # The unit's and the entry's folders chosen at configure time: one below the
    # prefix, one absolute elsewhere. Both files go there, the manual names
    # them, and the uninstall takes them away again.
    prefix="$work/chosen [folders]/usr" units="share/units of (mine)"
    entries="$work/chosen [folders]/autostart of mine"
    dir=$work/build-chosen
    build "$dir" "$prefix" -DBATTERY_WATCH_USER_UNIT_DIR="$units" \
      -DBATTERY_WATCH_AUTOSTART_DIR="$entries"
    run_install "$dir"
    manual_text "$dir/battery-watch.1" >"$work/manual.txt"
    for file in "$prefix/$units/battery-watch.service" "$entries/battery-watch.desktop"; do
      [ -f "$file" ] || fail "the install put no $file down: $(cat "$dir.out")"
      grep -qF "$file" "$work/manual.txt" || fail "the manual does not name $file"
    done
    [ ! -e "$prefix/lib/systemd/user" ] || fail "the unit went to lib/systemd/user all the same"
    [ ! -e "$prefix/etc/xdg/autostart" ] || fail "the entry went to etc/xdg/autostart all the same"
    run_uninstall "$dir"
    if [ -e "$prefix/$units" ] || [ -e "$entries" ]; then
      fail "the uninstall left the chosen folders: $(cat "$dir.out")"
    fi
    echo "passed: the unit's and the entry's folders chosen"
    ;;

  records)
    dir=$work/build
    build "$dir" /usr
    # A second install, to a DESTDIR whose folders are there already, and one
    # uninstall: that one alone, and none of the folders that were there.
    first="$work/st[1]" second="$work/st [2]*"
    for folder in usr/bin usr/libexec usr/share/man/man1 usr/lib/systemd/user etc/xdg/autostart; do
      mkdir -p "$second/$folder"
    done
    foreign "$second/usr/share/man/man1/other.1.gz"
    foreign "$second/usr/lib/systemd/user/other.service"
    tree "$second" >"$work/second.before"
    run_install "$dir" "$first"
    # Its record of the files is one that sha256sum checks.
    (cd / && sha256sum --check --quiet "$dir"/install_records/*.sha256) >&2 ||
      fail "sha256sum --check does not pass the install's record"
    tree "$first" >"$work/first.installed"
    run_install "$dir" "$second"
    run_uninstall "$dir" "$second"
    same_tree "$second" "$work/second.before" "the uninstall left the second DESTDIR changed"
    same_tree "$first" "$work/first.installed" "the second uninstall changed the first install"
    run_uninstall "$dir" "$first"
    [ -z "$(tree "$first")" ] || fail "the first uninstall left: $(tree "$first")"
    echo "passed: two DESTDIRs, one uninstall"

    # A record that names paths outside the install's folders (lines added to
    # it by hand, or by another program): they stay, with one line each.
    root="$work/st [4]" outside="$work/outside [4]"
    run_install "$dir" "$root"
    mkdir -p "$outside/empty"
    foreign "$outside/victim"
    record=$(grep -lF "$root/usr/bin/battery-watch" "$dir"/install_records/*.sha256)
    sha256sum "$outside/victim" >>"$record"
    printf '%s\n' "$outside/empty" >>"${record%.sha256}.folders"
    run_uninstall "$dir" "$root"
    got=$(kept_lines "$dir.out")
    want="$outside/victim: the record names it, but it is outside this install's folders
$outside/empty/: the record names it, but it is outside this install's folders"
    [ "$got" = "$want" ] || fail "the uninstall said: $got"
    if [ ! -f "$outside/victim" ] || [ ! -d "$outside/empty" ]; then
      fail "the uninstall removed what is outside"
    fi
    [ -z "$(tree "$root")" ] || fail "the uninstall left: $(tree "$root")"
    echo "passed: a record that names paths outside the install"

    # A DESTDIR with a ';', given with a trailing slash to the install and
    # without to the uninstall, and a prefix configured as spelt, with /./ and a
    # trailing slash (a STRING, which CMake leaves as it is), and given to the
    # install without them: one install, whose uninstall finds its record and
    # takes it all away.
    spelt=$work/build-spelt root="$work/st;3"
    build "$spelt" "$work/spelt/./usr/" -DCMAKE_INSTALL_PREFIX:STRING="$work/spelt/./usr/"
    DESTDIR="$root/" cmake --install "$spelt" --prefix "$work/spelt/usr" >"$spelt.out" 2>&1 ||
      fail "install: $(cat "$spelt.out")"
    [ -x "$root$work/spelt/usr/bin/battery-watch" ] ||
      fail "the install to '$root/' put no watcher down: $(cat "$spelt.out")"
    run_uninstall "$spelt" "$root"
    [ -z "$(tree "$root")" ] || fail "the uninstall from '$root' left: $(tree "$root")"
    echo "passed: a DESTDIR with ';', and a prefix and DESTDIR spelt otherwise"

    # A file at one of our paths that is not ours: there before the install, or
    # put there after it (the package's conffile, an edit).
    # when | path below the DESTDIR | what the install says | what the uninstall says
    while IFS='|' read -r when path said_install said_uninstall; do
      root="$work/${when}[$(printf '%s' "$path" | cksum | cut -d " " -f 1)]"
      [ "$when" = after ] || foreign "$root/$path"
      tree "$root" >"$root.before"
      run_install "$dir" "$root"
      [ "$when" = before ] || foreign "$root/$path"
      tree "$root" >"$root.installed"
      got=$(kept_lines "$dir.out")
      [ "$got" = "${said_install:+$root/$path: $said_install}" ] || fail "the install said: $got"
      run_uninstall "$dir" "$root"
      got=$(kept_lines "$dir.out")
      [ "$got" = "${said_uninstall:+$root/$path: $said_uninstall}" ] || fail "the uninstall said: $got"
      grep -q '^another program' "$root/$path" || fail "$path is not the other program's"
      left=$(cd "$root" && find . -type f)
      [ "$left" = "./$path" ] || fail "the uninstall left: $left"
      echo "passed: a file not ours at $path, $when the install"
    done <<'TABLE'
before|etc/xdg/autostart/battery-watch.desktop|this install did not put it down; the session runs what it says instead of this install's entry|
after|etc/xdg/autostart/battery-watch.desktop||changed since it was installed
after|usr/lib/systemd/user/battery-watch.service||changed since it was installed
TABLE
    ;;

  home)
    # The README's way to turn the system-wide entry off, and our own entry
    # once the user changed it: a home install keeps both, and so does its
    # uninstall. Each says why the watcher does not start from the entry.
    home="$work/Jane Doe [1]"
    HOME=$home
    export HOME
    entry=$home/.config/autostart/battery-watch.desktop
    dir=$work/build
    mkdir -p "$home/.config/autostart" "$home/.local/bin"
    build "$dir" "$home/.local"
    hidden="this install did not put it down; it has Hidden=true, so the session does not start the watcher from it"

    printf '[Desktop Entry]\nType=Application\nName=Battery Watch\nExec=true\nHidden=true\n' >"$entry"
    tree "$home" >"$work/home.before"
    run_install "$dir"
    got=$(kept_lines "$dir.out")
    [ "$got" = "$entry: $hidden" ] || fail "the install said: $got"
    grep -qx 'Exec=true' "$entry" || fail "the install replaced the user's entry"
    run_uninstall "$dir"
    same_tree "$home" "$work/home.before" "the uninstall left the home changed"
    echo "passed: the user's own entry with Hidden=true"

    rm "$entry"
    tree "$home" >"$work/home.before"
    run_install "$dir"
    [ -z "$(kept_lines "$dir.out")" ] || fail "the install said: $(kept_lines "$dir.out")"
    run_install "$dir"
    [ -z "$(kept_lines "$dir.out")" ] || fail "a second install said: $(kept_lines "$dir.out")"
    echo 'Hidden=true' >>"$entry"
    changed=$(cksum <"$entry")
    run_install "$dir"
    got=$(kept_lines "$dir.out")
    [ "$got" = "$entry: it changed since it was installed; it has Hidden=true, so the session does not start the watcher from it" ] ||
      fail "the install over a changed entry said: $got"
    run_uninstall "$dir"
    got=$(kept_lines "$dir.out")
    [ "$got" = "$entry: changed since it was installed" ] || fail "the uninstall said: $got"
    [ "$(cksum <"$entry")" = "$changed" ] || fail "the uninstall changed the user's entry"
    rm "$entry"
    same_tree "$home" "$work/home.before" "the uninstall left the home changed"
    echo "passed: our entry, changed by the user"
    ;;

  modes)
    # The install goes to a tmpfs at /mnt, which every user can reach wherever
    # the build folder is (a clone in /root); it ends with the namespace.
    [ "$(id -u)" -eq 0 ] || skip_because "reading the install as another user needs root"
    need_commands setpriv:util-linux
    [ -d /mnt ] || skip_because "there is no /mnt to mount a tmpfs on"
    mount -t tmpfs -o mode=755 battery-watch-test /mnt
    prefix=/mnt/battery-watch
    dir=$work/build
    build "$dir" "$prefix"
    runtime_nobody=/mnt/runtime
    mkdir -m 700 "$runtime_nobody"
    chown nobody:nogroup "$runtime_nobody"
    # the installer's umask | a folder there before, and its mode
    while IFS='|' read -r mask before before_mode; do
      rm -rf "$prefix"
      if [ "$before" != - ]; then
        mkdir -p "$prefix/$before"
        chmod "$before_mode" "$prefix/$before"
      fi
      (umask "$mask" && run_install "$dir")
      # Each path whose mode is not what it must be, with its mode.
      wrong=$(find "$prefix" -printf '%y %m %P\n' | awk -v before="$before" -v before_mode="$before_mode" '
        { path = $3 == "" ? "." : $3 }
        path == before { want = before_mode }
        path != before && $1 == "d" { want = "755" }
        $1 == "f" { want = path ~ /^(bin\/battery-watch|libexec\/battery-watch\/(autostart|has-battery|battery-watch-supervisor))$/ ? "755" : "644" }
        $1 != "d" && $1 != "f" { want = "a folder or a file" }
        $2 != want { print $2 " " path " (not " want ")" }')
      [ -z "$wrong" ] || fail "under umask $mask: $wrong"
      # Another user's session runs the script (it says that nothing runs, as
      # no watcher does) and reads the unit, the entry and the icon.
      # shellcheck disable=SC2016 # expanded by the other user's shell
      got=$(setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime_nobody" sh -c \
        '"$1" stop && cat -- "$2" "$3" "$4" >/dev/null' sh "$prefix/libexec/battery-watch/autostart" \
        "$prefix/lib/systemd/user/battery-watch.service" \
        "$prefix/etc/xdg/autostart/battery-watch.desktop" \
        "$prefix/share/battery-watch/battery-low.png" 2>&1) ||
        fail "under umask $mask, another user: $got"
      [ "$got" = "battery-watch: it was not running" ] ||
        fail "under umask $mask, the script said to another user: $got"
      case $before in
        -) echo "passed: umask $mask" ;;
        *) echo "passed: umask $mask, with $before there before, mode $before_mode" ;;
      esac
    done <<'TABLE'
000|-|-
077|-|-
077|share/man|775
TABLE
    ;;

  refusals)
    # Paths in the table: /NAME is NAME in the work folder, and a DESTDIR
    # without a / is relative to it, where each command runs.
    # Their output and the work folder's listings go to log, which the
    # listings leave out.
    log=$work/log
    mkdir "$log"
    # build | DESTDIR | --prefix | install or uninstall
    build "$work/build-local" /usr/local
    build "$work/build" "$work/prefix"
    run_install "$work/build" "$work/stage"
    while IFS='|' read -r name destdir prefix what; do
      dir=$work/$name
      case $destdir in /*) destdir=$work$destdir ;; -) destdir= ;; esac
      case $prefix in /*) prefix=$work$prefix ;; -) prefix= ;; esac
      if [ -n "$prefix" ]; then
        configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$dir/CMakeCache.txt")
        line="This build is configured for the prefix '$configured', which its files name: to install to '$prefix', configure a build folder with -DCMAKE_INSTALL_PREFIX='$prefix' and install from that one (or stage this build there with DESTDIR='$prefix'); nothing was installed"
        set -- --install "$dir" --prefix "$prefix"
      elif [ "${destdir#*\\}" != "$destdir" ]; then
        line="DESTDIR '$destdir' holds a backslash, which CMake's install takes for a /: give it without one; nothing was ${what}ed"
        if [ "$what" = install ]; then
          set -- --install "$dir"
        else
          set -- --build "$dir" --target uninstall
        fi
      elif [ "$what" = install ]; then
        line="DESTDIR '$destdir' is relative, and the uninstall runs in the build folder, so it could not find the same place: give DESTDIR='$work/$destdir'; nothing was installed"
        set -- --install "$dir"
      else
        line="DESTDIR '$destdir' is relative, and the uninstall runs in the build folder, so it could not find the same place: give the absolute path that the install was given; nothing was uninstalled"
        set -- --build "$dir" --target uninstall
      fi
      tree "$work" | grep -v ' \./log/' >"$log/before"
      if (cd "$work" && DESTDIR=$destdir cmake "$@") >"$log/out" 2>&1; then
        fail "cmake $* with DESTDIR '$destdir' did it: $(cat "$log/out")"
      fi
      sed 's/^ *//' "$log/out" | grep -qxF "$line" ||
        fail "cmake $* with DESTDIR '$destdir' said: $(cat "$log/out")"
      tree "$work" | grep -v ' \./log/' >"$log/after"
      diff -u "$log/before" "$log/after" >&2 || fail "cmake $* with DESTDIR '$destdir' wrote"
      echo "passed: $what, DESTDIR '$destdir', prefix '$prefix'"
    done <<'TABLE'
build-local|/root|/other|install
build|-|/other|install
build|stage|-|install
build|stage|-|uninstall
build|/st\[1]|-|install
build|/st\[1]|-|uninstall
TABLE
    # The same prefix, spelled with a trailing slash, is the configured one.
    cmake --install "$work/build" --prefix "$work/prefix/" >"$work/build.out" 2>&1 ||
      fail "install with the configured prefix: $(cat "$work/build.out")"
    [ -f "$work/prefix/bin/battery-watch" ] || fail "the install with the configured prefix did not install"
    run_uninstall "$work/build"
    run_uninstall "$work/build" "$work/stage"
    if [ -e "$work/prefix" ] || [ -n "$(tree "$work/stage")" ]; then
      fail "the uninstalls left: $(tree "$work/prefix") $(tree "$work/stage")"
    fi
    echo "passed: the configured prefix, and the DESTDIR as the install had it"

    # A record in the form of an earlier version, named by the same key of the
    # DESTDIR and the prefix, which the uninstall does not read.
    key=$(printf '\n%s' "$work/prefix" | sha256sum | cut -c 1-16)
    old=$work/build/install_records/$key.txt
    printf 'folder %s\n' "$work/prefix" >"$old"
    if DESTDIR='' cmake --build "$work/build" --target uninstall >"$work/build.out" 2>&1; then
      fail "the uninstall of an earlier record did it: $(cat "$work/build.out")"
    fi
    sed 's/^ *//' "$work/build.out" | grep -qxF "$old records this install in the form of an earlier version, which this one does not read: remove what it lists by hand" ||
      fail "the uninstall of an earlier record said: $(cat "$work/build.out")"
    echo "passed: a record of an earlier version"
    ;;

  readonly)
    # A home install, uninstalled by its user; as root, the folder is a
    # read-only mount, which root cannot write either.
    prefix="$work/Jane Doe [1]/.local"
    dir=$work/build
    build "$dir" "$prefix"
    # the read-only folder | a file removed by hand first | what stays in it
    while IFS='|' read -r folder removed left; do
      run_install "$dir"
      [ "$removed" = - ] || rm "$prefix/$removed"
      if [ "$(id -u)" -eq 0 ]; then
        mount --bind "$prefix/$folder" "$prefix/$folder"
        mount -o remount,bind,ro "$prefix/$folder"
      else
        chmod a-w "$prefix/$folder"
      fi
      if DESTDIR='' cmake --build "$dir" --target uninstall >"$dir.out" 2>&1; then
        fail "the uninstall of a read-only $folder succeeded: $(cat "$dir.out")"
      fi
      # shellcheck disable=SC2086 # one word a path
      want=$(printf '%s\n' $left | sort)
      got=$(sed -n 's/^ *Cannot remove \(.*\): [^:][^:]*$/\1/p' "$dir.out" |
        while IFS= read -r path; do printf '%s\n' "${path#"$prefix/"}"; done | sort)
      [ "$got" = "$want" ] || fail "the uninstall of a read-only $folder said: $(cat "$dir.out")"
      got=$(cd "$prefix" && find "$folder" -mindepth 1 \( -type d -printf '%p/\n' -o -printf '%p\n' \) |
        sort)
      [ "$got" = "$want" ] || fail "the uninstall left in $folder: $got"
      if [ "$(id -u)" -eq 0 ]; then
        umount "$prefix/$folder"
      else
        chmod u+w "$prefix/$folder"
      fi
      run_uninstall "$dir"
      [ ! -e "$work/Jane Doe [1]" ] || fail "the second uninstall left: $(tree "$work/Jane Doe [1]")"
      echo "passed: a read-only $folder, then writable"
    done <<'TABLE'
share/battery-watch|-|share/battery-watch/battery-low.png
share/doc/battery-watch|-|share/doc/battery-watch/changelog.gz share/doc/battery-watch/copyright
lib/systemd|lib/systemd/user/battery-watch.service|lib/systemd/user/
TABLE
    ;;

  *) fail "no group $group" ;;
esac
