#!/bin/sh
# Builds the Linux leg and runs the benchmark program: the bag file store and
# SQLite side by side, Google Benchmark's table as it goes, then the summary
# with the goals and the ratios measured (docs/performance.md). Arguments go to
# the program (e.g. --benchmark_filter=REGEX). Takes a few minutes. Builds with
# the native preset, in build/native.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
(cd "$top" && cmake --preset native >/dev/null && cmake --build --preset native --target gadr_benchmarks)
exec "$top/build/native/bin/gadr_benchmarks" "$@"
