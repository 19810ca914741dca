#!/bin/sh
# Every function the DLL imports is in the list kept in the tree
# (tests/dll-imports.txt), and none is newer than Windows XP: the loader
# refuses a DLL whose imports the system lacks, so anything later is found at
# run time. The C runtime's functions may come only from msvcrt.dll.
#   check-dll-imports.sh DLL LIST
set -eu
dll=$1 list=$2
# "DLL!function" for each import, from the import table as objdump prints it:
# a "DLL Name:" line, then one line per function (its hint and name; an
# import by ordinal has no name).
imports=$(i686-w64-mingw32-objdump -p "$dll" | awk '
  /^The Import Tables/ { tables = 1; next }
  /^The Export Tables/ { tables = 0 }
  !tables { next }
  /DLL Name:/ { dll = $3; next }
  dll != "" && /^\t[0-9a-f]+\t/ { print dll "!" ($3 == "" || $3 == "<none>" ? "#" $2 : $3) }')
[ -n "$imports" ] || { echo "no import table in $dll"; exit 1; }
status=0
count=0
for import in $imports; do
  count=$((count + 1))
  version=$(awk -F ' [|] ' -v import="$import" '
    !/^#/ && tolower($1) == tolower(import) { print $2; exit }' "$list")
  if [ -z "$version" ]; then
    echo "$import is imported but not in $list"; status=1; continue
  fi
  case $version in
    "Windows 2000 Professional" | "Windows XP") ;;
    "C runtime")
      case $import in
        [Mm][Ss][Vv][Cc][Rr][Tt].[Dd][Ll][Ll]!*) ;;
        *) echo "$import: only msvcrt.dll's functions are the C runtime's"; status=1 ;;
      esac ;;
    *) echo "$import needs $version, newer than Windows XP: find it at run time"; status=1 ;;
  esac
done
[ $status = 0 ] && echo "$count imports, all in the list, none newer than Windows XP"
exit $status
