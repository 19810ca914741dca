#!/bin/sh
# The DLL's export table holds exactly the fifteen names, undecorated, at the
# ordinals that follow the byte order of the names, and nothing else.
set -eu
dll=$1
want="1 GADR_Close
2 GADR_DMIInit
3 GADR_DMIUpdate
4 GADR_FillDMIInfo
5 GADR_FillDataBuf
6 GADR_FlagDMIInits
7 GADR_FlagDMIRefresh
8 GADR_FlagDMIUpdates
9 GADR_GetDataBufLen
10 GADR_GetUniquePacketID
11 GADR_Init
12 GADR_Name
13 GADR_NumGatherers
14 GADR_PRINT
15 GADR_Update"
table=$(i686-w64-mingw32-objdump -p "$dll")
base=$(printf '%s\n' "$table" | awk '/^Ordinal Base/ {print $3}')
# The name table lists "[ordinal - base] name".
actual=$(printf '%s\n' "$table" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' |
  awk -v base="$base" '{print $1 + base, $2}' | sort -n)
count=$(printf '%s\n' "$table" | grep -c '+base\[' || true)
if [ "$actual" != "$want" ]; then
  echo "exports differ"; echo "expected:"; echo "$want"; echo "actual:"; echo "$actual"; exit 1
fi
if [ "$count" != 15 ]; then echo "export address table holds $count entries, not 15"; exit 1; fi
echo "15 exports at ordinals 1 to 15 as expected"
