#!/bin/sh
# Builds both legs and runs every test: the Linux leg, the Linux leg again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, and the Windows leg (the real PE32 DLL, cross-built with mingw-w64 and
# run under Wine in a virtual display).
# Installs what is missing first. Exits non-zero when any leg fails or can't run.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
build=${GADR_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

"$top/scripts/install-deps.sh"

leg() {
  name=$1; shift
  echo "=== $name: configure and build"
  cmake -S "$top" -B "$build/$name" -G Ninja "$@" >/dev/null
  ninja -C "$build/$name" -j "$jobs"
}

leg native
echo "=== native: test"
(cd "$build/native" && ctest --output-on-failure -j "$jobs")
# The figures in the docs that every machine reproduces must be the current ones.
echo "=== native: the docs' figures"
GADR_BUILD_DIR="$build" "$top/scripts/figures.sh" --check

leg native-sanitized -DGADR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "=== native-sanitized: test"
(cd "$build/native-sanitized" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# The fuzzers, on the Linux leg only, for a bounded time each; a crash, leak,
# hang or broken check fails the run.
echo "=== fuzz: each fuzzer for ${GADR_FUZZ_SECONDS:-45}s"
GADR_BUILD_DIR="$build" "$top/scripts/fuzz.sh" "${GADR_FUZZ_SECONDS:-45}"

leg windows -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake"
echo "=== windows: test under Wine"
# No Mono or Gecko: nothing here needs them, and a fresh prefix would ask.
WINEPREFIX="$build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# One persistent server for the whole leg, and Wine's own services started
# here, detached from the test runner's output (they would hold it open). Both
# start inside the virtual display: Wine's desktop process keeps the display it
# was started with, and one started without leaves every window creation failing.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
status=0
(cd "$build/windows" && xvfb-run -a sh -c '
  wineserver -p
  wineboot -i </dev/null >/dev/null 2>&1
  ctest --output-on-failure -j "$1"' sh "$jobs") || status=$?
wineserver -k || true
exit $status
