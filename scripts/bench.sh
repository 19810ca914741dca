#!/bin/sh
# Builds the Linux leg and runs the benchmark program: the bag file store and
# SQLite side by side, Google Benchmark's table as it goes, then the summary
# with the goals and the ratios measured (docs/performance.md). Arguments go to
# the program (e.g. --benchmark_filter=REGEX). Takes a few minutes.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GADR_BUILD_DIR:-$top/build}/native
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
ninja -C "$build" gadr_benchmarks
exec "$build/bin/gadr_benchmarks" "$@"
