#!/bin/sh
# A plain configure of the source tree succeeds without GoogleTest, Google
# Benchmark and SQLite (as if none were installed), leaving out the tests and
# the benchmarks and saying so; asked for with ON, the benchmarks make the
# configure fail instead.
#   check-configure.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
absent="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON"
status=0

# shellcheck disable=SC2086
if ! cmake -S "$source" -B "$work/plain" -G Ninja $absent >"$work/plain.log" 2>&1; then
  echo "a plain configure fails without the optional dependencies:"; cat "$work/plain.log"; status=1
fi
for said in "GADR_TESTS: not built: GoogleTest is not found" "GADR_BENCHMARKS: not built: Google Benchmark is not found"; do
  tr -s ' \n' ' ' <"$work/plain.log" | grep -q "$said" || { echo "the configure does not say \"$said\""; status=1; }
done
if [ -f "$work/plain/build.ninja" ]; then
  for target in gadrosys gadr; do
    ninja -C "$work/plain" -t targets all | grep -q "^$target:" || { echo "no target $target"; status=1; }
  done
  for target in gadr_unit_tests gadr_benchmarks; do
    ! ninja -C "$work/plain" -t targets all | grep -q "^$target:" || { echo "$target is configured without its dependencies"; status=1; }
  done
fi

# shellcheck disable=SC2086
if cmake -S "$source" -B "$work/required" -G Ninja $absent -DGADR_BENCHMARKS=ON >"$work/required.log" 2>&1; then
  echo "the configure succeeds with GADR_BENCHMARKS=ON and no Google Benchmark"; status=1
fi
[ $status = 0 ] && echo "configures without the optional dependencies, and refuses when they are required"
exit $status
