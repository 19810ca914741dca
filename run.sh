#!/bin/sh
# The module's main job on this machine: builds the Linux leg (the native
# preset, in build/native) on first use, with what the README points to next
# (the manual page, the host-library stand-ins), then has the host tool load
# the module and report what every gatherer gathers. The host's own libraries
# are not on this machine: their stand-ins answer for them, a typical machine
# (the README lists their settings). Arguments go to the tool (default:
# collect --dir out, the bag file in ./out).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$top/build/native/bin/gadr" ]; then
  "$top/scripts/install-deps.sh"
  (cd "$top" && cmake --preset native >/dev/null)
fi
(cd "$top" && cmake --build --preset native --target gadr gadrosys gadr_man gadr_standins >/dev/null)
[ $# -gt 0 ] || set -- collect --dir out
LD_LIBRARY_PATH="$top/build/native/standins${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
exec "$top/build/native/bin/gadr" "$@"
