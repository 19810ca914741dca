#!/bin/sh
# The cost of a commit by the size of the bag file, as users get it: the
# whole-file commit of this tree against the journal commit it replaced, each
# build's own programs run as processes, the two builds' runs in turn, with
# the processes' start-up measured apart. Builds this tree (the native
# preset, build/native) and the last tree that committed through a journal
# (scripts/build-commit.sh, build/at-COMMIT), runs
# benchmarks/processcost/ProcessCost.cpp's commit case on them, and prints
# the tables of docs/performance.md (figures:commit) on standard output.
# About a minute once both are built.
#
#   scripts/commit-cost.sh [RUNS]    RUNS runs of each step by each build (default 31)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The last commit whose store committed through a journal beside the file.
journal_commit=89ba86d
runs=${1:-31}
case $runs in
  '' | *[!0-9]* | 0) echo "usage: scripts/commit-cost.sh [RUNS]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$top/scripts/install-deps.sh" >&2
(cd "$top" && cmake --preset native >/dev/null &&
  cmake --build --preset native -j "$jobs" --target gadr gadrosys gadr_standins gadr_process_cost >/dev/null) ||
  { echo "commit-cost: this tree does not build" >&2; exit 1; }
journal=$("$top/scripts/build-commit.sh" "$journal_commit" gadr gadrosys) || exit 1

read -r load _ </proc/loadavg
"$top/build/native/bin/gadr_process_cost" commit "$runs" "journal=$journal" "whole=$top/build/native/bin" \
  "$top/build/native/standins" >"$work/runs" || { echo "commit-cost: the runs failed" >&2; exit 1; }

model=$(sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1)
tmp=${TMPDIR:-/tmp}
fs=$(df -T "$tmp" | awk 'NR == 2 { print $2 }')
echo "On $(nproc) vCPU ($model), the files in $tmp on $fs, with a load average of $load as it started"
echo "(\`scripts/commit-cost.sh\`; the journal build from $journal_commit, each build with its own native preset)."
echo "Every figure is the median of $runs runs of a process by each build, the two builds' runs in turn; the"
echo "spread is the range of the middle half of the runs, against the median. Times in µs on the wall, from the"
echo "process's start to its end. A ratio of two differences is given only where both are larger than the"
echo "spread of the start-ups (in µs), else \"—\": below that they are the machine's noise."
awk -v runs="$runs" '
  function commas(n,  s) {
    s = sprintf("%.0f", n)
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|[^0-9])/, ",&", s)
    return s
  }
  function us(n) { return sprintf("%.0f", n) }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "—" }
  # A ratio of two differences, each of which must stand out of the noise:
  # the larger of the two start-ups'"'"' spreads (the range of their middle half).
  function apart(a, b, js, ws,  noise) {
    noise = p75[js] - p25[js]
    if (p75[ws] - p25[ws] > noise) noise = p75[ws] - p25[ws]
    return a > noise && b > noise ? ratio(a, b) : "—"
  }
  function spread(k) { return sprintf("%.0f %%", 100 * (p75[k] - p25[k]) / wall[k]) }
  function key(what, records, build, step) { return what SUBSEP records SUBSEP build SUBSEP step }
  function need(k, what) {
    if (!(k in wall)) { print "commit-cost: the runs lack " what > "/dev/stderr"; failed = 1; exit 1 }
  }
  {
    k = key($1, $2, $4, $5)
    wall[k] = $6; p25[k] = $7; p75[k] = $8; written[k] = $12; up[k] = $13; base[k] = $16
    bytes[$2] = $3
    if (!($2 in seen)) { seen[$2] = 1; sizes[++count] = $2 }
  }
  # A row of the scripts table: the step, its start-up and the open it is set against.
  function script(label, step, records,  j, w, js, ws) {
    j = key("bag-run", records, "journal", step); w = key("bag-run", records, "whole", step)
    js = key("bag-run", records, "journal", "start-up"); ws = key("bag-run", records, "whole", "start-up")
    need(j, "bag-run " step); need(w, "bag-run " step); need(js, "a start-up"); need(ws, "a start-up")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %s | %s | %s | %s / %s |\n",
           label, commas(bytes[records]), us(wall[js]), us(wall[ws]), us(wall[j]), us(wall[w]), ratio(wall[w], wall[j]),
           spread(j), spread(w), us(up[j]), us(up[w]), apart(up[w], up[j], js, ws),
           step == "open" ? "—" : us(base[j]), step == "open" ? "—" : us(base[w]),
           step == "open" ? "—" : apart(base[w], base[j], js, ws), commas(written[j]), commas(written[w])
  }
  function call(label, what, records,  j, w, js, ws) {
    j = key(what, records, "journal", "call"); w = key(what, records, "whole", "call")
    js = key(what, records, "journal", "start-up"); ws = key(what, records, "whole", "start-up")
    need(j, what); need(w, what); need(js, "a start-up"); need(ws, "a start-up")
    printf "| %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s | %.0f %% | %.0f %% | %s / %s |\n",
           label, commas(bytes[records]), us(wall[js]), us(wall[ws]), us(wall[j]), us(wall[w]), ratio(wall[w], wall[j]),
           spread(j), spread(w), us(up[j]), us(up[w]), apart(up[w], up[j], js, ws),
           100 * wall[js] / wall[j], 100 * wall[ws] / wall[w], commas(written[j]), commas(written[w])
  }
  END {
    if (failed) exit 1
    print ""
    print "### gadr bag run FILE, a script of puts"
    print ""
    print "Each put replaces a record of another owner with bytes it never held. Start-up: `gadr bag run --help`."
    print "Without start-up: the run less the same round'"'"'s start-up. The puts alone: the run less the same"
    print "round'"'"'s run of an empty script, which opens the file (reading it and compacting it) and exits."
    print ""
    print "| script | file (bytes) | start-up, journal | start-up, whole file | journal | whole file | whole / journal | spread, journal / whole file | without start-up, journal | whole file | whole / journal | the puts alone, journal | whole file | whole / journal | bytes written, journal / whole file |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= count; i++) script("an empty script", "open", sizes[i])
    for (i = 1; i <= count; i++) script("one put", "put-1", sizes[i])
    for (i = 1; i <= count; i++) script("100 puts, one batch", "put-100", sizes[i])
    print ""
    print "### Publishing calls, a row of the call removed before"
    print ""
    print "By a host: `gadr_publishing_call` (`benchmarks/processcost/`) loads the build'"'"'s module by path and makes"
    print "the host'"'"'s calls for the index; its start-up makes them all but `GADR_FillDMIInfo`, so that without"
    print "start-up is that call alone. By the tool: `gadr publish --dir DIR INDEX`, which checks the bag file"
    print "afterwards; its start-up `gadr gatherers`, which loads the module too."
    print ""
    print "| call | file (bytes) | start-up, journal | start-up, whole file | journal | whole file | whole / journal | spread, journal / whole file | without start-up, journal | whole file | whole / journal | start-up'"'"'s share, journal | whole file | bytes written, journal / whole file |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= count; i++) call("GADR_FillDMIInfo index 0, by a host", "call-0", sizes[i])
    for (i = 1; i <= count; i++) call("GADR_FillDMIInfo index 3, by a host", "call-3", sizes[i])
    for (i = 1; i <= count; i++) call("`gadr publish 0`", "publish-0", sizes[i])
    for (i = 1; i <= count; i++) call("`gadr publish 3`", "publish-3", sizes[i])
  }' "$work/runs"
