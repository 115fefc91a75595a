#!/bin/sh
# Usage: fuzz/run.sh [SECONDS]
# Fuzzes the battery reader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for SECONDS (60 by default), starting from the
# committed seeds. A crashing input is left in build/fuzz/artifacts; copy it to
# fuzz/regressions so that every test run replays it.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
work=build/fuzz/corpus
rm -rf "$work"
mkdir -p "$work" build/fuzz/artifacts
# The fuzzer's power-supply trees go to a folder of the build that is removed after.
TMPDIR=$PWD/build/fuzz/tmp
export TMPDIR
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
build/fuzz/fuzz/read_battery_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1024 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ "$work" fuzz/corpus fuzz/regressions \
  2>build/fuzz/log || { tail -n 40 build/fuzz/log; exit 1; }
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done' build/fuzz/log
echo "fuzzed for $seconds s: no crash, hang, leak or failure of an unpromised form"
