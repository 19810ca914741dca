#!/bin/sh
# Runs a Windows-leg program under Wine. WINEPREFIX comes from the caller (the
# test script makes one per build); GADR_STANDINS, when set, names a Linux
# directory to put on the program's library search path.
if [ -n "${GADR_STANDINS:-}" ]; then
  WINEPATH="Z:$(printf '%s' "$GADR_STANDINS" | tr '/' '\\')"
  export WINEPATH
fi
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine may leave helper processes behind (its services, the desktop process);
# they must not inherit the caller's output, or a test runner reading it would
# wait for them. The program's output goes through a file instead.
out=$(mktemp)
wine "$@" <&0 >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
