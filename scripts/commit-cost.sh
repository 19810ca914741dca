#!/bin/sh
# The cost of a commit by the size of the bag file: the whole-file commit of
# this tree against the journal commit it replaced. Builds the program in
# benchmarks/commitcost in this tree (the native preset, build/native) and in
# a copy of the last tree that committed through a journal, taken from git
# into build/journal-COMMIT with its own native preset (nothing there is
# tracked), runs both on the same files one after the other, and prints the
# table of docs/performance.md (figures:commit) on standard output. About half
# a minute once both are built.
#
#   scripts/commit-cost.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The last commit whose store committed through a journal beside the file.
journal_commit=89ba86d
journal=$top/build/journal-$journal_commit
# The disk and the CPUs are shared: builds take a few of them.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$top/scripts/install-deps.sh" >&2
(cd "$top" && cmake --preset native >/dev/null &&
  cmake --build --preset native -j "$jobs" --target gadr_commit_cost >/dev/null) ||
  { echo "commit-cost: this tree's program does not build" >&2; exit 1; }

# The journal tree as git holds it, with this tree's program copied in (its
# sources change with this tree, the journal tree's never do).
if [ ! -f "$journal/.from-git" ]; then
  rm -rf "$journal"
  mkdir -p "$journal"
  git -C "$top" archive "$journal_commit" | tar -x -C "$journal"
  echo "$journal_commit" >"$journal/.from-git"
fi
mkdir -p "$journal/benchmarks/commitcost"
cp "$top/benchmarks/commitcost/CommitCost.cpp" "$top/benchmarks/commitcost/CMakeLists.txt" \
  "$journal/benchmarks/commitcost/"
grep -q '^add_subdirectory(commitcost)$' "$journal/benchmarks/CMakeLists.txt" ||
  echo 'add_subdirectory(commitcost)' >>"$journal/benchmarks/CMakeLists.txt"
(cd "$journal" && cmake --preset native >/dev/null &&
  cmake --build --preset native -j "$jobs" --target gadr_commit_cost >/dev/null) ||
  { echo "commit-cost: the journal tree's program does not build in $journal" >&2; exit 1; }

read -r load _ </proc/loadavg
"$journal/build/native/bin/gadr_commit_cost" >"$work/journal" ||
  { echo "commit-cost: the journal build's run failed" >&2; exit 1; }
"$top/build/native/bin/gadr_commit_cost" >"$work/whole" ||
  { echo "commit-cost: this build's run failed" >&2; exit 1; }

model=$(sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1)
tmp=${TMPDIR:-/tmp}
fs=$(df -T "$tmp" | awk 'NR == 2 { print $2 }')
echo "On $(nproc) vCPU ($model), the files in $tmp on $fs, with a load average of $load from other work as"
echo "it started (\`scripts/commit-cost.sh\`; the journal build from $journal_commit). The median of 5 runs:"
echo "per call or put, the wall time, the process's CPU time and the bytes it handed to write calls;"
echo "per commit (a call, a batch), the flushes of files and directories counted in the seam."
echo ""
echo "| operation | file (bytes) | journal (µs) | CPU (µs) | flushes per commit | bytes written | whole file (µs) | CPU (µs) | flushes per commit | bytes written | time, whole file / journal |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
awk '
  function commas(n,  s) {
    s = sprintf("%.0f", n)
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|[^0-9])/, ",&", s)
    return s
  }
  function label(what) {
    if (what == "publish-index-0") return "publishing call, index 0, a row of it removed before"
    if (what == "publish-index-3") return "publishing call, index 3, a row of it removed before"
    if (what == "put-batch-1") return "put, committed on its own (`--batch 1`)"
    if (what ~ /^put-batch-/) { n = what; sub(/^put-batch-/, "", n); return "put, in batches of " commas(n) }
    return what
  }
  FILENAME == ARGV[1] { journal[$1, ++seen[$1]] = $0; next }
  {
    n = ++row[$1]
    if (!(($1, n) in journal)) { print "commit-cost: the journal build has no " $1 > "/dev/stderr"; failed = 1; exit 1 }
    split(journal[$1, n], j, " ")
    order[++rows] = $1 SUBSEP n
    line[$1, n] = sprintf("| %s | %s | %.1f | %.1f | %.2f | %s | %.1f | %.1f | %.2f | %s | %.2f |",
                          label($1), commas($2), j[3], j[4], j[5], commas(j[6]), $3, $4, $5, commas($6), $3 / j[3])
    if (!($1 in first)) { first[$1] = 1; names[++kinds] = $1 }
  }
  END {
    if (failed) exit 1
    for (k = 1; k <= kinds; k++) for (n = 1; n <= row[names[k]]; n++) print line[names[k], n]
  }' "$work/journal" "$work/whole"
