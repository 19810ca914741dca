#!/bin/sh
# Builds the fuzzers (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, the Linux leg only: the fuzz preset, in
# build/fuzz) and runs each for SECONDS (default 60), starting from the seeds
# in fuzz/corpus/NAME. Prints each fuzzer's executions; exits non-zero when a
# fuzzer finds a crash, a leak, a hang or a broken check, and leaves the input
# that did it in build/fuzz/artifacts.
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/fuzz
seconds=${1:-60}
[ $# -gt 0 ] && shift
fuzzers=${*:-bagfile dmi_records bag_script bag_dump bag_recover}

cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >"$build/build.log" 2>&1 || { cat "$build/build.log"; echo "fuzz: the fuzzers do not build"; exit 1; }
mkdir -p "$build/artifacts"
status=0
for name in $fuzzers; do
  # New inputs go to a working corpus beside the build, the committed seeds stay as they are.
  work="$build/corpus/$name"
  mkdir -p "$work"
  log="$build/$name.log"
  result=0
  "$build/fuzz_$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$work" "$top/fuzz/corpus/$name" >"$log" 2>&1 || result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$result" = 0 ]; then
    echo "fuzz $name: ${runs:-?} executions in ${seconds}s, nothing found"
  else
    echo "fuzz $name: FAILED after ${runs:-?} executions (exit $result); see $log"
    grep -E "^(==[0-9]+==|SUMMARY|.*fuzzer: )" "$log" | head -5 || true
    status=1
  fi
done
exit $status
