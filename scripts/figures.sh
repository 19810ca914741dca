#!/bin/sh
# Regenerates the figures in the docs from the programs that produce them and
# rewrites, in place, each block between the lines <!-- figures:NAME --> and
# <!-- /figures:NAME --> of README.md, docs/reliability.md and
# docs/performance.md. Builds the Linux leg first (the native preset, in
# build/native), as far as the producers it runs need.
#
#   scripts/figures.sh [--check] [--log FILE] [--fuzz [SECONDS]] [--bench] [--bench-commit] [--bench-store]
#
# By default: the I/O fault, allocation and process-kill sweeps (figures:sweeps,
# the same on every machine), the contention run (figures:contention) and the
# sample output of "gadr collect" in the README (figures:collect), which vary
# from run to run or from machine to machine; about two minutes.
#   --fuzz [SECONDS]  also each fuzzer for SECONDS (default 45): figures:fuzz
#   --bench           also the benchmark program, about five minutes:
#                     figures:bench in docs/performance.md; and what
#                     --bench-commit and --bench-store regenerate
#   --bench-commit    also the commit's cost by file size against the journal
#                     build it replaced, on processes (scripts/commit-cost.sh),
#                     about a minute once built: figures:commit in
#                     docs/performance.md
#   --bench-store     also the store's open and mixed script against an
#                     earlier commit, on processes, and where the open's time
#                     goes (scripts/store-cost.sh), a few minutes once built:
#                     figures:store in docs/performance.md
#   --check           changes nothing: regenerates figures:sweeps only and
#                     fails, showing the difference, when the docs hold other
#                     figures there
#   --log FILE        the figures of the sweeps, the process kills and the
#                     contention run taken from FILE instead of runs of their
#                     own: the log of a CTest run of the Linux leg in which the
#                     tests that print them (unit, reliability, crash_kills)
#                     passed, as build/native/Testing/Temporary/LastTest.log
#                     holds it after `ctest --preset native` (./test.sh passes
#                     that one, so the sweeps and the kills run once). Every
#                     "[ figures  ]" line those tests printed is read; a test
#                     missing from the log, failed there or printing none
#                     fails the run
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/native
check=no fuzz=no bench=no commit=no store=no seconds=45 log=
usage="usage: scripts/figures.sh [--check] [--log FILE] [--fuzz [SECONDS]] [--bench] [--bench-commit] [--bench-store]"
while [ $# -gt 0 ]; do
  case $1 in
    --check) check=yes ;;
    --log)
      [ $# -gt 1 ] || { echo "$usage" >&2; exit 2; }
      log=$2
      shift
      ;;
    --bench) bench=yes commit=yes store=yes ;;
    --bench-commit) commit=yes ;;
    --bench-store) store=yes ;;
    --fuzz)
      fuzz=yes
      case ${2:-} in [0-9]*) seconds=$2; shift ;; esac
      ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "$log" ]; then
  [ -r "$log" ] || { echo "figures: cannot read the CTest log $log"; exit 1; }
  case $log in /*) ;; *) log=$PWD/$log ;; esac
fi

# What the producers run here need: the tool for figures:collect, the test
# programs when no log gives their figures.
targets=
[ "$check" = no ] && targets="gadr gadrosys gadr_standins"
[ -z "$log" ] && targets="gadr gadrosys gadr_standins gadr_writable_open gadr_unit_tests gadr_reliability_tests"
"$top/scripts/install-deps.sh"
if [ -n "$targets" ]; then
  (cd "$top" && cmake --preset native >/dev/null &&
    cmake --build --preset native -j "$jobs" --target $targets >/dev/null)
fi

# --- producers ----------------------------------------------------------------

# logged_lines TEST...: every "[ figures  ]" line that the named tests printed
# in the CTest log, without the marker, test by test as named. The log holds a
# block per test run: "N/M Testing: NAME", its output between "Output:" (and a
# rule) and "<end of output>", then "Test Passed." when it passed. A test run
# again (--repeat) counts by its last run.
logged_lines() {
  awk -v tests="$*" -v file="$log" '
    BEGIN { n = split(tests, named, " "); for (i = 1; i <= n; i++) wanted[named[i]] = 1 }
    !output && /^ *[0-9]+\/[0-9]+ Testing: / {
      test = $0; sub(/^ *[0-9]+\/[0-9]+ Testing: /, "", test)
      if (!(test in wanted)) test = ""
      else { ran[test] = 1; passed[test] = 0; count[test] = 0 }
      output = 0
      next
    }
    test == "" { next }
    !output && /^Output:$/ { output = 1; getline; next }
    output && /<end of output>$/ { output = 0; next }
    output && /^\[ figures  \] / { line[test, ++count[test]] = substr($0, 14); next }
    !output && /^Test Passed\.$/ { passed[test] = 1 }
    END {
      for (i = 1; i <= n; i++) {
        t = named[i]
        if (!ran[t]) problem = problem "\nfigures: the test " t " did not run in " file
        else if (!passed[t]) problem = problem "\nfigures: the test " t " did not pass in " file
        else if (!count[t]) problem = problem "\nfigures: the test " t " printed no figures in " file
      }
      if (problem != "") { print substr(problem, 2) > "/dev/stderr"; exit 1 }
      for (i = 1; i <= n; i++) for (j = 1; j <= count[named[i]]; j++) print line[named[i], j]
    }' "$log"
}

# The "[ figures  ]" lines of the sweeps, in one file: from the log when one
# is given, else from runs of their own.
sweep_lines() {
  if [ -n "$log" ]; then
    logged_lines unit reliability crash_kills || exit 1
    return
  fi
  "$build/bin/gadr_reliability_tests" --gtest_filter='IoFaultSweep*:*AllocationSweep*:CrashSimulation*' \
    >"$work/reliability.out" ||
    { cat "$work/reliability.out"; echo "figures: the reliability sweeps fail"; exit 1; }
  "$build/bin/gadr_unit_tests" --gtest_filter='BagFileFaultTest*' >"$work/unit.out" ||
    { cat "$work/unit.out"; echo "figures: the store's fault sweep fails"; exit 1; }
  sh "$top/tests/crash/kill_every_call.sh" "$build" any "$jobs" >"$work/kills.out" ||
    { cat "$work/kills.out"; echo "figures: the process kills do not run"; exit 1; }
  grep -h '^\[ figures  \]' "$work/reliability.out" "$work/unit.out" "$work/kills.out" | sed 's/^\[ figures  \] //'
}

# awk functions for the tables: n with thousands separators, and the number
# in text after the given words.
helpers='
  function commas(n,  s) {
    s = n ""
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|[^0-9])/, ",&", s)
    return s
  }
  function all_commas(text,  out) {
    out = ""
    while (match(text, /[0-9]+/)) {
      out = out substr(text, 1, RSTART - 1) commas(substr(text, RSTART, RLENGTH))
      text = substr(text, RSTART + RLENGTH)
    }
    return out text
  }
  function after(text, words,  i, rest) {
    i = index(text, words)
    if (i == 0) { print "figures: no \"" words "\" in: " text > "/dev/stderr"; failed = 1; exit 1 }
    rest = substr(text, i + length(words))
    match(rest, /[0-9]+/)
    return substr(rest, RSTART, RLENGTH) + 0
  }'

# figures:sweeps, the table of what the sweeps injected and what they found.
sweeps_block() {
  sweep_lines >"$work/sweeps"
  awk "$helpers"'
    function lost(line) { return line ~ /no record lost$/ ? "none" : "see the test'"'"'s output" }
    /^I\/O faults, Win32Data, failed/ { wf = after($0, "operation: "); wl = lost($0) }
    /^I\/O faults, Win32Data, short/ { ws = after($0, "operation: ") }
    /^I\/O faults, SecurityInfo, failed/ { sf = after($0, "operation: "); sl = lost($0) }
    /^I\/O faults, SecurityInfo, short/ { ss = after($0, "operation: ") }
    /^the store.s own I\/O faults/ {
      what = $0; sub(/^[^(]*\(/, "", what); sub(/\) x .*/, "", what)
      own = sprintf("%s faults: every I/O operation of %s scenarios (%s) × %s fault kinds, counted in a fault-free run and each shown to fire",
                    commas(after($0, "kinds, ")), after($0, "faults: "), what, after($0, ") x "))
      ol = lost($0)
    }
    /^allocations, Win32Data, in-memory/ { aw = after($0, "files: "); awl = lost($0) }
    /^allocations, Win32Data, the platform/ { awr = after($0, "files: ") }
    /^allocations, SecurityInfo, in-memory/ { as = after($0, "files: "); asl = lost($0) }
    /^allocations, SecurityInfo, the platform/ { asr = after($0, "files: ") }
    /^allocations, compaction, in-memory/ { ac = after($0, "files: "); acl = lost($0) }
    /^allocations, compaction, the platform/ { acr = after($0, "files: ") }
    /^crash simulation, / {
      name = $0; sub(/^crash simulation, /, "", name); sub(/:.*/, "", name)
      sims[++m] = sprintf("| Power losses, %s | %s crash points, %s power losses from them | none |",
                          name, commas(after($0, ": ")), commas(after($0, "points, ")))
    }
    /^crash kills, / {
      name = $0; sub(/^crash kills, [a-z0-9]* \(/, "", name); sub(/\): [0-9]+ kill points.*/, "", name)
      calls = $0; sub(/.* kill points \(/, "", calls); sub(/\);.*/, "", calls)
      found = $0; sub(/.*\); /, "", found)
      kills[++k] = sprintf("| Process kills: %s | %s kill points, one at each file-changing system call (%s) | %s |",
                           name, commas(after($0, "): ")), all_commas(calls), all_commas(found))
    }
    END {
      if (failed) exit 1
      print "Generated by `scripts/figures.sh` on the Linux leg (the Windows leg runs the same I/O fault and"
      print "allocation sweeps with the same counts). A power loss, and a process kill point, fails when the"
      print "bag file, as a reader finds it with no writable open before (read-state, read-check) or after"
      print "the writable open that follows (state, check), is not byte for byte the state before or after the"
      print "interrupted change or is unsound; when another file is left beside it after that open"
      print "(leftover); when it cannot be opened (open); or when a new record put into it does not read back"
      print "(reuse). A kill point of the workload written in place fails when the file is not exactly the state"
      print "its writes before the kill made; a change it leaves half made, which bag check finds unsound, is"
      print "counted, not failed."
      print ""
      print "| Part | Figure | Lost, torn or failed |"
      print "| --- | --- | --- |"
      printf "| I/O faults, Win32Data call | %s failed operations + %s short ones: every I/O operation of the call | %s |\n", wf, ws, wl
      printf "| I/O faults, SecurityInfo call | %s failed operations + %s short ones | %s |\n", sf, ss, sl
      printf "| I/O faults, the store'"'"'s own sweep | %s | %s |\n", own, ol
      printf "| Allocations, Win32Data call | %s failed (in-memory files), %s (real files, with the seam'"'"'s file objects and mutex) | %s |\n", aw, awr, awl
      printf "| Allocations, SecurityInfo call | %s failed (in-memory files), %s (real files) | %s |\n", as, asr, asl
      printf "| Allocations, compaction | %s failed (in-memory files), %s (real files) | %s |\n", ac, acr, acl
      for (i = 1; i <= m; i++) print sims[i]
      for (i = 1; i <= k; i++) print kills[i]
    }' "$work/sweeps"
}

# figures:contention: two publishing processes on one bag file, and creators
# of one at once.
contention_block() {
  if [ -n "$log" ]; then
    logged_lines reliability >"$work/contention.out" || exit 1
  else
    "$build/bin/gadr_reliability_tests" --gtest_filter='Contention*:CommitRace*.Creators*' >"$work/contention.out" ||
      { cat "$work/contention.out"; echo "figures: the contention run fails"; exit 1; }
    sed -n 's/^\[ figures  \] //p' "$work/contention.out" >"$work/contention.lines"
    mv "$work/contention.lines" "$work/contention.out"
  fi
  grep '^contention: ' "$work/contention.out" | awk "$helpers"'
    {
      printf "| Contention | %s processes × %s published rounds each, with %s + %s rounds refused by the other'"'"'s hold (the count varies from run to run) | %s |\n",
             after($0, "contention: "), after($0, "processes, "), commas(after($0, "each; ")), commas(after($0, " + ")),
             $0 ~ /no record torn or lost$/ ? "none" : "see the test'"'"'s output"
    }
    END { if (NR != 1) { print "figures: no contention figures" > "/dev/stderr"; exit 1 } }' >"$work/contention.row"
  grep '^creators: ' "$work/contention.out" | awk "$helpers"'
    {
      printf "| Creators | %s processes at once finding no file, %s rounds: %s committed, %s refused while another held the file (the count varies from run to run) | %s |\n",
             after($0, "creators: "), after($0, "once, "), commas(after($0, "rounds: ")), commas(after($0, "committed, ")),
             $0 ~ /; 0 failed$/ ? "none" : "see the test'"'"'s output"
    }
    END { if (NR != 1) { print "figures: no creators figures" > "/dev/stderr"; exit 1 } }' >>"$work/contention.row"
  echo "Processes racing on the Linux leg, from the run that generated this table (\`scripts/figures.sh\`)."
  echo ""
  echo "| Part | Figure | Lost or torn records |"
  echo "| --- | --- | --- |"
  cat "$work/contention.row"
}

# figures:fuzz: each fuzzer for the given time.
fuzz_block() {
  "$top/scripts/fuzz.sh" "$seconds" >"$work/fuzz.out" ||
    { cat "$work/fuzz.out"; echo "figures: a fuzzer found something or did not run"; exit 1; }
  echo "Each fuzzer for $seconds s (\`scripts/figures.sh --fuzz $seconds\`, on $(nproc) cores)."
  echo ""
  echo "| Fuzzer | Executions | Found |"
  echo "| --- | ---: | --- |"
  awk "$helpers"'/^fuzz [a-z_]*: / { name = $2; sub(/:$/, "", name); printf "| `%s` | %s | nothing |\n", name, commas($3) }' "$work/fuzz.out"
}

# figures:bench: the benchmark program's summary tables, and where they ran.
bench_block() {
  started=$(date +%s)
  read -r load _ </proc/loadavg
  "$top/scripts/bench.sh" >"$work/bench.out" 2>"$work/bench.err" ||
    { tail -20 "$work/bench.err"; echo "figures: the benchmarks fail"; exit 1; }
  minutes=$((($(date +%s) - started + 30) / 60))
  model=$(sed -n 's/^model name[^:]*: *//p' /proc/cpuinfo | head -1)
  fs=$(df -T "$build" | awk 'NR == 2 { print $2 }')
  echo "On $(nproc) vCPU ($model), the build directory on $fs, with a load average of $load from other work"
  echo "as it started, \`./scripts/bench.sh\` took about $minutes minutes (\`scripts/figures.sh --bench\`)."
  echo ""
  # The tables, from the first one's heading on.
  awk '/^## Summary$/ { on = 1; next } on && /^###/ { started = 1 } started' "$work/bench.out" | sed '$ { /^$/d }'
}

# figures:commit: the commit's cost by file size, this build's against the
# journal build's.
commit_block() {
  "$top/scripts/commit-cost.sh" >"$work/commit.out" 2>"$work/commit.err" ||
    { tail -20 "$work/commit.err"; echo "figures: the commit's cost is not measured"; exit 1; }
  cat "$work/commit.out"
}

# figures:store: the store's open and mixed script, this tree against an
# earlier commit, and where the open's time goes.
store_block() {
  "$top/scripts/store-cost.sh" >"$work/store.out" 2>"$work/store.err" ||
    { tail -20 "$work/store.err"; echo "figures: the store's cost is not measured"; exit 1; }
  cat "$work/store.out"
}

# figures:collect: "gadr collect" as ./run.sh runs it, the host-library
# stand-ins on the library search path, with a small environment, shortened:
# the first fields of Win32Data, then its last three; the first two groups of
# the DMI view, then its last.
collect_block() {
  sample=/tmp/sample
  rm -rf "$sample"
  (cd "$top" && env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 LD_LIBRARY_PATH=build/native/standins \
    "$build/bin/gadr" collect --dir "$sample/out") >"$work/collect.out" ||
    { cat "$work/collect.out"; echo "figures: gadr collect fails"; exit 1; }
  rm -rf "$sample"
  echo '```'
  awk '
    /^0  Win32Data/ { section = "win32"; fields = 0 }
    /^1  / { section = "" }
    section == "win32" && /^   [a-zA-Z]/ && !/^   Init/ { row[++fields] = $0; next }
    section == "win32" && /^$/ {
      for (i = 1; i <= 4; i++) print row[i]
      print "   …"
      for (i = fields - 2; i <= fields; i++) print row[i]
      section = ""
    }
    /^group / { groups++; if (groups == 3) { print "…"; print "" } }
    groups >= 3 { last = last $0 "\n"; if (/^group /) last = $0 "\n"; next }
    { print }
    END { printf "%s", last }' "$work/collect.out" | sed '$ { /^$/d }'
  echo '```'
}

# --- the docs -------------------------------------------------------------------

# replace FILE NAME CONTENT OUT: FILE with the block NAME holding CONTENT, to OUT.
replace() {
  grep -q "^<!-- figures:$2 -->$" "$1" || { echo "figures: no block $2 in $1"; exit 1; }
  awk -v name="$2" -v content="$3" '
    $0 == "<!-- figures:" name " -->" { print; while ((getline line < content) > 0) print line; skip = 1; next }
    $0 == "<!-- /figures:" name " -->" { skip = 0 }
    !skip' "$1" >"$4"
}

# update FILE NAME PRODUCER: the block NAME of FILE regenerated, in place or,
# for --check, compared.
status=0
update() {
  "$3" >"$work/$2.block"
  replace "$top/$1" "$2" "$work/$2.block" "$work/$2.doc"
  if [ "$check" = yes ]; then
    if ! cmp -s "$top/$1" "$work/$2.doc"; then
      diff -u "$top/$1" "$work/$2.doc" || true
      echo "figures: $1 holds stale figures in figures:$2; run scripts/figures.sh"
      status=1
    fi
  else
    cp "$work/$2.doc" "$top/$1"
    echo "figures: $1, figures:$2"
  fi
}

update docs/reliability.md sweeps sweeps_block
if [ "$check" = no ]; then
  update docs/reliability.md contention contention_block
  update README.md collect collect_block
  if [ "$fuzz" = yes ]; then update docs/reliability.md fuzz fuzz_block; fi
  if [ "$bench" = yes ]; then update docs/performance.md bench bench_block; fi
  if [ "$commit" = yes ]; then update docs/performance.md commit commit_block; fi
  if [ "$store" = yes ]; then update docs/performance.md store store_block; fi
fi
exit $status
