#!/bin/sh
# The module's main job on this machine: builds the Linux leg (the native
# preset, in build/native) on first use, then has the host tool load the module
# and report what every gatherer gathers. Arguments go to the tool (default:
# collect --dir out, the bag file in ./out).
set -eu
top=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$top/build/native/bin/gadr" ]; then
  "$top/scripts/install-deps.sh"
  (cd "$top" && cmake --preset native >/dev/null)
fi
(cd "$top" && cmake --build --preset native --target gadr gadrosys >/dev/null)
[ $# -gt 0 ] || set -- collect --dir out
exec "$top/build/native/bin/gadr" "$@"
