#!/bin/sh
# The store before and after: what the open of a large bag file and the mixed
# script of gadr bag run cost in a fixed earlier commit of this repository
# ("before") and in this tree ("after"), each build's gadr run as a process,
# the two builds' runs in turn, with the process's start-up measured apart;
# and where the open's time goes, counted from outside. Builds this tree (the
# native preset, build/native) and the earlier commit (scripts/build-commit.sh,
# build/at-COMMIT), and prints the tables of docs/performance.md
# (figures:store) on standard output. A few minutes once both are built.
#
#   scripts/store-cost.sh [RUNS]    RUNS runs of each step by each build (default 21)
#
# The breakdown: callgrind counts the instructions a run executes in user
# space, the same from run to run, and callgrind_annotate gives each
# function's count with everything it calls; the groups below name the
# store's functions whose counts are taken. The kernel's part is outside
# those counts: the read of the whole file is timed by strace (-T, the time
# in the system call), the median of RUNS runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# The store before it is made faster: main when this harness was written.
before_commit=ea225d1
runs=${1:-21}
case $runs in
  '' | *[!0-9]* | 0) echo "usage: scripts/store-cost.sh [RUNS]" >&2; exit 2 ;;
esac
# The size the breakdown is made at, one of the store case's.
records=100000
# The groups of the breakdown: for each, the function whose count with its
# callees is the group's, as callgrind_annotate names it. The before build's
# are its commit's and stay; this tree's follow its store, and a store whose
# functions are renamed needs them renamed here. A group that a build's
# profile lacks is shown as "—", its instructions in the rest.
before_chain='gadr::BagFile::readChain('
before_compaction='gadr::BagFile::compact()'
before_heap_sort='gadr::(anonymous namespace)::siftDown('
after_chain='gadr::BagIndex::read('
after_compaction='gadr::compactChain('
after_heap_sort='gadr::(anonymous namespace)::sortEntries('
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$top/scripts/install-deps.sh" >&2
(cd "$top" && cmake --preset native >/dev/null &&
  cmake --build --preset native -j "$jobs" --target gadr gadrosys gadr_standins gadr_process_cost >/dev/null) ||
  { echo "store-cost: this tree does not build" >&2; exit 1; }
before=$("$top/scripts/build-commit.sh" "$before_commit" gadr gadrosys) || exit 1
after=$top/build/native/bin

read -r load _ </proc/loadavg
"$after/gadr_process_cost" store "$runs" "before=$before" "after=$after" "$top/build/native/standins" \
  >"$work/runs" || { echo "store-cost: the runs failed" >&2; exit 1; }

"$after/gadr_process_cost" files "$records" "$work/grown.bag" "$work/mixed" ||
  { echo "store-cost: cannot make the files" >&2; exit 1; }
length=$(wc -c <"$work/grown.bag" | tr -d ' ')

# profile BUILD BINDIR WHAT INPUT: the instructions of gadr bag run on the
# grown file with INPUT on standard input, by function.
profile() {
  cp "$work/grown.bag" "$work/file.bag"
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.$3.cg" "$2/gadr" bag run "$work/file.bag" \
    <"$4" >/dev/null 2>"$work/valgrind.err" || { cat "$work/valgrind.err" >&2; echo "store-cost: callgrind failed" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.$3.cg" >"$work/$1.$3.functions"
}

# read_time BINDIR: the seconds of the system call that read the whole grown
# file in gadr bag run's open, or nothing when no call read it whole.
read_time() {
  cp "$work/grown.bag" "$work/file.bag"
  strace -T -e trace=read,pread64 -o "$work/strace" "$1/gadr" bag run "$work/file.bag" </dev/null >/dev/null ||
    { echo "store-cost: gadr bag run fails under strace" >&2; exit 1; }
  sed -n "s/.*) = $length <\([0-9.]*\)>$/\1/p" "$work/strace" | head -1
}

profile before "$before" open /dev/null
profile before "$before" mixed "$work/mixed"
profile after "$after" open /dev/null
profile after "$after" mixed "$work/mixed"
: >"$work/before.read"
: >"$work/after.read"
i=0
while [ "$i" -lt "$runs" ]; do
  read_time "$before" >>"$work/before.read"
  read_time "$after" >>"$work/after.read"
  i=$((i + 1))
done

# count FUNCTIONS NAME: the instructions of the function with its callees
# (the line of its own object file), or nothing.
count() {
  awk -v name="$2" 'index($0, ":" name) && / \[[^]]*\]$/ { gsub(/,/, "", $1); print $1; exit }' "$1"
}
total() { awk '/PROGRAM TOTALS/ { gsub(/,/, "", $1); print $1; exit }' "$1"; }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# breakdown BUILD CHAIN COMPACTION HEAP-SORT: the build's lines of the
# breakdown, with the functions of its groups.
breakdown() {
  echo "read $1 $(median "$work/$1.read")"
  for what in open mixed; do
    f=$work/$1.$what.functions
    echo "profile $1 $what total $(total "$f")"
    echo "profile $1 $what chain $(count "$f" "$2")"
    echo "profile $1 $what compaction $(count "$f" "$3")"
    echo "profile $1 $what heap-sort $(count "$f" "$4")"
  done
}
{
  breakdown before "$before_chain" "$before_compaction" "$before_heap_sort"
  breakdown after "$after_chain" "$after_compaction" "$after_heap_sort"
} >"$work/breakdown"

model=$(sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1)
tmp=${TMPDIR:-/tmp}
fs=$(df -T "$tmp" | awk 'NR == 2 { print $2 }')
echo "On $(nproc) vCPU ($model), the files in $tmp on $fs, with a load average of $load as it started"
echo "(\`scripts/store-cost.sh\`). Before: this repository at $before_commit, built from git with its own"
echo "native preset; after: this tree. Every figure of a run is the median of $runs runs of a process by each build,"
echo "the two builds' runs in turn; the spread is the range of the middle half of the runs' CPU times, against"
echo "the median. CPU time in µs, the process's user and system time. A ratio of two differences is given"
echo "only where both are larger than the spread of the start-ups (in µs), else \"—\"."
awk -v records="$records" '
  function commas(n,  s) {
    s = sprintf("%.0f", n)
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|[^0-9])/, ",&", s)
    return s
  }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "—" }
  # A ratio of two differences, each of which must stand out of the noise:
  # the larger of the two start-ups'"'"' spreads (the range of their middle half).
  function apart(a, b, bs, as,  noise) {
    noise = cpu75[bs] - cpu25[bs]
    if (cpu75[as] - cpu25[as] > noise) noise = cpu75[as] - cpu25[as]
    return a > noise && b > noise ? ratio(a, b) : "—"
  }
  function spread(k) { return sprintf("%.0f %%", 100 * (cpu75[k] - cpu25[k]) / cpu[k]) }
  function key(r, build, step) { return r SUBSEP build SUBSEP step }
  function need(k, what) {
    if (!(k in cpu)) { print "store-cost: the runs lack " what > "/dev/stderr"; failed = 1; exit 1 }
  }
  function millions(n) { return sprintf("%.1f", n / 1e6) }
  function part(build, what, group,  n, t) {
    n = prof[build, what, group]; t = prof[build, what, "total"]
    return n == "" ? "—" : sprintf("%s (%.0f %%)", millions(n), 100 * n / t)
  }
  function rest(build, what,  n) {
    n = prof[build, what, "total"] - prof[build, what, "chain"] - prof[build, what, "compaction"]
    return sprintf("%s (%.0f %%)", millions(n), 100 * n / prof[build, what, "total"])
  }
  $1 == "read" { readTime[$2] = $3; next }
  $1 == "profile" { prof[$2, $3, $4] = $5; next }
  {
    k = key($2, $4, $5)
    cpu[k] = $9; cpu25[k] = $10; cpu75[k] = $11; up[k] = $14; base[k] = $17
    bytes[$2] = $3
    if ($5 ~ /^mixed-/) { ops = $5; sub(/^mixed-/, "", ops); mixed = $5 }
    if (!($2 in seen)) { seen[$2] = 1; sizes[++count] = $2 }
  }
  END {
    if (failed) exit 1
    print ""
    print "### The open: gadr bag run FILE with an empty script"
    print ""
    print "A grown file (records of 200 bytes put one after another into a new store). The open reads the"
    print "file whole, reads the index chain into memory and compacts it, and the process exits. Start-up:"
    print "`gadr bag run --help`; the open: the run less the same round'"'"'s start-up."
    print ""
    print "| records | file (bytes) | start-up, before | after | the open, before | after | after / before | spread of the run, before / after |"
    print "|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= count; i++) {
      r = sizes[i]
      b = key(r, "before", "open"); a = key(r, "after", "open")
      bs = key(r, "before", "start-up"); as = key(r, "after", "start-up")
      need(b, "the open"); need(a, "the open"); need(bs, "a start-up"); need(as, "a start-up")
      printf "| %s | %s | %.0f | %.0f | %.0f | %.0f | %s | %s / %s |\n", commas(r), commas(bytes[r]),
             cpu[bs], cpu[as], up[b], up[a], apart(up[a], up[b], bs, as), spread(b), spread(a)
    }
    print ""
    print "### The mixed script of the benchmark program, through gadr bag run"
    print ""
    printf "%s ops, from the grown file, in gadr bag run'"'"'s default batches. CPU per op: the run less the same\n", commas(ops)
    print "round'"'"'s run of an empty script on the same file (start-up, the open, the exit), over the ops."
    print ""
    first = sizes[1]; last = sizes[count]
    printf "| build | at %s (µs) | at %s (µs) | %s / %s | spread of the run, at %s / at %s |\n",
           commas(first), commas(last), commas(last), commas(first), commas(first), commas(last)
    print "|---|---:|---:|---:|---:|"
    for (n = 1; n <= 2; n++) {
      build = n == 1 ? "before" : "after"
      s = key(first, build, mixed); l = key(last, build, mixed)
      need(s, "the mixed script"); need(l, "the mixed script")
      perOp[build, 1] = base[s] / ops; perOp[build, 2] = base[l] / ops
      printf "| %s | %.2f | %.2f | %s | %s / %s |\n", build, perOp[build, 1], perOp[build, 2],
             ratio(base[l], base[s]), spread(s), spread(l)
    }
    printf "| after / before | %s | %s | %s | |\n", ratio(perOp["after", 1], perOp["before", 1]),
           ratio(perOp["after", 2], perOp["before", 2]),
           ratio(perOp["after", 2] / perOp["after", 1], perOp["before", 2] / perOp["before", 1])
    print ""
    printf "### Where the time goes, at %s records\n", commas(records)
    print ""
    print "The open'"'"'s CPU time as above; the read of the whole file in the kernel, timed by strace; and the"
    print "instructions that callgrind counts in user space in the whole process (start-up and exit included),"
    print "by function with everything it calls: the chain read (before `BagFile::readChain`, after"
    print "`BagIndex::read`), the compaction (before `BagFile::compact`, after `compactChain`), the rest"
    print "(start-up, the tool, the other steps of the open, the exit)."
    print ""
    print "| build | the open (µs) | the read, in the kernel (µs) | its share of the open | instructions (millions) | the chain | the compaction | the rest |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|"
    for (n = 1; n <= 2; n++) {
      build = n == 1 ? "before" : "after"
      o = up[key(records, build, "open")]
      t = readTime[build] == "" ? "—" : sprintf("%.0f", readTime[build] * 1e6)
      printf "| %s | %.0f | %s | %s | %s | %s | %s | %s |\n", build, o, t,
             t == "—" ? "—" : sprintf("%.0f %%", 100 * readTime[build] * 1e6 / o), millions(prof[build, "open", "total"]),
             part(build, "open", "chain"), part(build, "open", "compaction"), rest(build, "open")
    }
    print ""
    printf "The mixed script at %s records, its instructions in user space the same way: the compaction (the\n", commas(records)
    print "open'"'"'s and every later one), and in it the sort of the entries (before the heap sort, `siftDown`; after"
    print "`sortEntries`, which sorts a copy and keeps the heap sort for entries that tie); the chain read at the open."
    print ""
    print "| build | instructions (millions) | the compaction | of it, the sort | the chain |"
    print "|---|---:|---:|---:|---:|"
    for (n = 1; n <= 2; n++) {
      build = n == 1 ? "before" : "after"
      printf "| %s | %s | %s | %s | %s |\n", build, millions(prof[build, "mixed", "total"]),
             part(build, "mixed", "compaction"), part(build, "mixed", "heap-sort"), part(build, "mixed", "chain")
    }
  }' "$work/runs" "$work/breakdown"
