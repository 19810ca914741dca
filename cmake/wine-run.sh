#!/bin/sh
# Runs a Windows-leg program under Wine. WINEPREFIX comes from the caller (the
# test script makes one per build); GADR_STANDINS, when set, names a Linux
# directory to put on the program's library search path.
if [ -n "${GADR_STANDINS:-}" ]; then
  WINEPATH="Z:$(printf '%s' "$GADR_STANDINS" | tr '/' '\\')"
  export WINEPATH
fi
WINEDEBUG=${WINEDEBUG:--all} exec wine "$@"
