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
# wait for them. The program's output and its errors go through files instead,
# each back to where it belongs.
out=$(mktemp)
err=$(mktemp)
wine "$@" <&0 >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
