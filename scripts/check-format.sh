#!/bin/sh
# Checks that every tracked C++ source is laid out as .clang-format says,
# without changing any: prints clang-format's findings and their number, and
# exits non-zero when there is any. Arguments, when given, name the files to
# check instead. CLANG_FORMAT names the program (default: clang-format).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "check-format: $format is not installed (Debian: clang-format)" >&2; exit 2; }
if [ $# -eq 0 ]; then
  set -- $(git ls-files '*.cpp' '*.h')
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$format" --style=file --dry-run -Werror "$@" 2>"$log" || status=$?
cat "$log"
findings=$(grep -c ': error: ' "$log" || true)
files=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' "$log" | sort -u | wc -l)
if [ "$status" != 0 ] && [ "$findings" = 0 ]; then
  echo "check-format: $format failed (exit $status)"
  exit 2
elif [ "$status" != 0 ]; then
  echo "check-format: $findings places in $files files differ from .clang-format"
  exit 1
fi
echo "check-format: $# files as .clang-format says"
