#!/bin/sh
# The Linux module exports exactly the fifteen GADR_ functions, and finds the
# host's libraries beside itself: its RUNPATH is $ORIGIN alone, no empty or
# relative entry that the loader would take from the current directory.
set -eu
expected="GADR_Close GADR_DMIInit GADR_DMIUpdate GADR_FillDMIInfo GADR_FillDataBuf GADR_FlagDMIInits
GADR_FlagDMIRefresh GADR_FlagDMIUpdates GADR_GetDataBufLen GADR_GetUniquePacketID GADR_Init GADR_Name
GADR_NumGatherers GADR_PRINT GADR_Update"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
want=$(printf '%s\n' $expected | LC_ALL=C sort | tr '\n' ' ')
if [ "$actual" != "$want" ]; then
  echo "exports differ"; echo "expected: $want"; echo "actual:   $actual"; exit 1
fi
runpath=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
if [ "$runpath" != '$ORIGIN' ]; then
  echo "RUNPATH is '$runpath', not '\$ORIGIN'"; exit 1
fi
echo "15 exports as expected, RUNPATH \$ORIGIN"
