#!/bin/sh
# Builds the Linux leg and runs the benchmark program: the publishing calls,
# the bag file store and SQLite side by side, and gadr bag run's scripts;
# Google Benchmark's table as it goes, then the summary with the goals and the
# ratios measured (docs/performance.md). Arguments go to the program (e.g.
# --benchmark_filter=REGEX). Takes a few minutes. Builds with the native
# preset, in build/native, on at most 6 CPUs (they are shared). Exits 1 when a
# flush count is above what a commit may make. The commit's cost against the
# journal it replaced is scripts/commit-cost.sh's, the store against an
# earlier commit scripts/store-cost.sh's.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
"$top/scripts/install-deps.sh"
(cd "$top" && cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target gadr_benchmarks)
exec "$top/build/native/bin/gadr_benchmarks" "$@"
