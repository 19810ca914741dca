#!/bin/sh
# The DLL's export table holds exactly the names of the module definition
# file, undecorated, at the ordinals it gives, and nothing else.
set -eu
dll=$1 def=$2
table=$(i686-w64-mingw32-objdump -p "$dll")
want=$(awk '$1 ~ /^GADR_/ {sub("@", "", $2); print $2, $1}' "$def" | LC_ALL=C sort)
base=$(printf '%s\n' "$table" | awk '/^Ordinal Base/ {print $3}')
# The name table lists "[ordinal - base] name".
actual=$(printf '%s\n' "$table" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\).*/\1 \2/p' |
  awk -v base="$base" '{print $1 + base, $2}' | LC_ALL=C sort)
count=$(printf '%s\n' "$table" | grep -c '+base\[' || true)
if [ "$actual" != "$want" ]; then
  echo "exports differ"; echo "expected:"; echo "$want"; echo "actual:"; echo "$actual"; exit 1
fi
if [ "$count" != 15 ]; then echo "export address table holds $count entries, not 15"; exit 1; fi
echo "15 exports at ordinals 1 to 15 as expected"
