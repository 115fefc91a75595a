# shellcheck shell=sh
# Sourced by the shell tests: how they skip, fail and find their tools.

# Exits 77, which CTest counts as skipped, with one line saying why; with
# CI=true, where everything must run, fails instead.
skip_because() {
  echo "skipped: $1"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

# Skips, saying what is missing ($1) and the package to install ($2).
skip() {
  skip_because "$1 (apt-get install $2)"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Skips unless every TOOL:PACKAGE pair names a tool on PATH (or an absolute path).
need_commands() {
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || skip "${tool%%:*} is missing" "${tool#*:}"
  done
}

# Succeeds while process PID runs (one that has ended but was not waited for
# reads Z in /proc).
alive() {
  kill -0 "$1" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# Processes named NAME whose parent is PARENT, by pid.
children() {
  for stat in /proc/[0-9]*/stat; do
    read -r pid name _ parent _ 2>/dev/null <"$stat" || continue
    [ "$parent" != "$1" ] || [ "$name" != "($2)" ] || echo "$pid"
  done
}

# A desktop entry's Exec= as a reader of the format takes it apart: the
# string escapes first, then the quoting of each argument and %%. One argument
# a line.
entry_exec() {
  sed -n 's/^Exec=//p' "$1" | awk '{
    line = ""
    for (i = 1; i <= length($0); i++) {
      c = substr($0, i, 1)
      if (c == "\\") {
        e = substr($0, ++i, 1)
        c = e == "s" ? " " : e == "n" ? "\n" : e == "t" ? "\t" : e == "r" ? "\r" : e == "\\" ? "\\" : "\\" e
      }
      line = line c
    }
    argument = ""; quoted = 0; started = 0
    for (i = 1; i <= length(line); i++) {
      c = substr(line, i, 1)
      if (quoted && c == "\\") { c = substr(line, ++i, 1) }
      else if (c == "\"") { quoted = !quoted; started = 1; continue }
      else if (!quoted && c == " ") { if (started) print argument; argument = ""; started = 0; continue }
      else if (c == "%") { c = substr(line, ++i, 1); if (c != "%") c = "%" c }
      argument = argument c; started = 1
    }
    if (started) print argument
  }'
}
