#!/bin/sh
# The module's main job on this machine: builds the Linux leg on first use, then
# has the host tool load the module and report what every gatherer gathers.
# Arguments go to the tool (default: collect --dir out, the bag file in ./out).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
build=${GADR_BUILD_DIR:-$top/build}/native
if [ ! -x "$build/bin/gadr" ]; then
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
fi
ninja -C "$build" gadr gadrosys >/dev/null
[ $# -gt 0 ] || set -- collect --dir out
exec "$build/bin/gadr" "$@"
