#!/bin/sh
# Checks the layout of the sources, builds both legs and runs every test: the
# Linux leg, the Linux leg again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, the Windows leg (the real PE32 DLL, cross-built with mingw-w64 and run
# under Wine in a virtual display), and the Windows leg's release build, its
# installation and the installed tool. Each leg is a preset of
# CMakePresets.json, built in build/PRESET (the sanitized one in
# build/native-sanitized, the release one in build/windows-release).
# Installs what is missing first. Exits non-zero when any leg fails or can't run.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)

"$top/scripts/install-deps.sh"

# Every C++ source laid out as .clang-format says, before anything is built.
echo "=== format"
"$top/scripts/check-format.sh"

leg() {
  echo "=== $1: configure and build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

leg native
echo "=== native: test"
ctest --preset native -j "$jobs"
# The figures in the docs that every machine reproduces must be the current
# ones: those the tests above printed, so the sweeps and the kills run once.
echo "=== native: the docs' figures"
"$top/scripts/figures.sh" --check --log "$top/build/native/Testing/Temporary/LastTest.log"

leg sanitized
echo "=== sanitized: test"
ctest --preset sanitized -j "$jobs"

# The fuzzers, on the Linux leg only, for a bounded time each; a crash, leak,
# hang or broken check fails the run.
echo "=== fuzz: each fuzzer for ${GADR_FUZZ_SECONDS:-45}s"
"$top/scripts/fuzz.sh" "${GADR_FUZZ_SECONDS:-45}"

leg windows
leg release
# The DLL that ships loads on Windows XP: nothing newer imported.
echo "=== release: the DLL's imports"
sh tests/check-dll-imports.sh build/windows-release/bin/GADROSYS.DLL tests/dll-imports.txt
echo "=== windows: test under Wine, and the release build's installation"
# No Mono or Gecko: nothing here needs them, and a fresh prefix would ask. The
# windows test preset sets the same.
WINEPREFIX="$top/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# One persistent server for the whole leg, and Wine's own services started
# here, detached from the test runner's output (they would hold it open). Both
# start inside the virtual display: Wine's desktop process keeps the display it
# was started with, and one started without leaves every window creation failing.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
status=0
xvfb-run -a sh -c '
  wineserver -p
  wineboot -i </dev/null >/dev/null 2>&1
  ctest --preset windows -j "$1" &&
    sh tests/check-install.sh build/windows-release windows cmake/wine-run.sh' sh "$jobs" || status=$?
wineserver -k || true
exit $status
