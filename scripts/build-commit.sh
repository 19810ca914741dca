#!/bin/sh
# Builds targets of an earlier commit of this repository, for figures that set
# it against this tree: its tree as git holds it, taken into build/at-COMMIT
# (nothing there is tracked, and nothing of this tree is copied in), built
# there with its own native preset. Prints the directory of its programs and
# its module. The tree is taken once; the build runs again each time and does
# nothing when it is up to date.
#
#   scripts/build-commit.sh COMMIT TARGET...
set -eu
[ $# -ge 2 ] || { echo "usage: scripts/build-commit.sh COMMIT TARGET..." >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$1
shift
case $commit in
  *[!0-9a-f]*) echo "build-commit: $commit is not an abbreviated commit hash" >&2; exit 2 ;;
esac
git -C "$top" cat-file -e "$commit^{commit}" 2>/dev/null ||
  { echo "build-commit: this repository has no commit $commit" >&2; exit 1; }
tree=$top/build/at-$commit
# The disk and the CPUs are shared: builds take a few of them.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
if [ ! -f "$tree/.from-git" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  git -C "$top" archive -o "$tree.tar" "$commit"
  tar -x -C "$tree" -f "$tree.tar"
  rm "$tree.tar"
  echo "$commit" >"$tree/.from-git"
fi
(cd "$tree" && cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target "$@" >/dev/null) ||
  { echo "build-commit: $commit does not build in $tree" >&2; exit 1; }
echo "$tree/build/native/bin"
