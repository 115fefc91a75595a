# shellcheck shell=sh
# Sourced by the shell tests: how they skip, fail and find their tools.

# Exits 77, which CTest counts as skipped, with one line saying what to
# install; with CI=true, where everything must run, fails instead.
skip() {
  echo "skipped: $1 (apt-get install $2)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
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
