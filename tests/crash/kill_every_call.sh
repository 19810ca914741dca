#!/bin/sh
# Kills the tool at every file-changing system call of a run, one kill per run,
# with strace's fault injection, and judges what each kill leaves behind.
#
# Six workloads: a random op script through "gadr bag run" on a file of many
# records and index blocks; "gadr publish 0" and "gadr publish 3" on a bag file
# that has served a while; "gadr publish 3" with no file yet; explicit
# compactions of a one-block file; the first ops of the same script on the same
# file given a second hard link, so that every commit writes into the file
# itself instead of replacing it. For each, an uninterrupted run under strace
# lists the file-changing calls it makes in the bag file's directory (writes,
# positioned writes, truncations, flushes, opens that create or truncate,
# renames, links, removals, ...). strace counts each system call apart, per
# process, so the k-th call of one kind is reached by a run injecting SIGKILL
# at that kind's k-th call alone: every listed call is a kill point exactly
# once, and each killed run is checked to have died at the call it aimed at.
#
# After each kill the file is judged twice. First as a reader finds it, with
# no writable open before (the host's DMI service provider reads it so until
# the next publishing call):
#   read-state  the file is byte for byte the state before the interrupted
#               change or the state after it: for a script, after the ops the
#               killed run answered or after the batch it was committing
#               (which ends where the next kill points' answers begin); for a
#               publishing call, the file before or after the call (before a
#               creation: no file, or the empty file the call made first)
#   read-check  "gadr bag check" finds it sound
# Then after a writable open (gadr_writable_open, which removes what a killed
# commit left beside the file and changes nothing else):
#   state       the same states
#   check       "gadr bag check" finds it sound
#   leftover    nothing but the bag file (and its second name) is left in
#               its directory
#   reuse       a new record put afterwards reads back
#   answers     the answers the killed run gave are those of an uninterrupted run
#   open        (the writable open itself failed)
# The reference states come from uninterrupted runs, each passed through the
# same writable open (a missing file comes out as the empty file it creates).
#
# A commit written in place passes the file through a state after each of its
# writes, and a kill leaves the one its writes had reached: for the in-place
# workload the states are those of an uninterrupted run's writes (its
# positioned writes and truncations, from strace's log of their bytes),
# applied one at a time to a copy of the initial file, and a kill at a call
# must leave exactly the state of the writes made before that call (read-state,
# and state after the writable open); the writable open must open it, and a
# new record put afterwards read back. Such a state is judged by "gadr bag
# check" too, but a change half made may leave it unsound, which the figures
# count (unsound) without failing the kill point.
#
# Usage: kill_every_call.sh BUILD_DIR EXPECT [JOBS]
#   EXPECT  sound:  exit 0 only when no kill point fails;
#           any:    exit 0 whatever the kill points found (for the figures)
# Either way a kill that missed its call, or a workload that could not be set
# up, fails the run. Prints a "[ figures  ]" line per workload.
set -eu
build=$(cd "$1" && pwd)
expect=$2
jobs=${3:-2}
case $expect in sound | any) ;; *) echo "usage: $0 BUILD_DIR sound|any [JOBS]" >&2; exit 2 ;; esac
gadr=$build/bin/gadr
writable_open=$build/bin/gadr_writable_open
command -v strace >/dev/null || { echo "FAIL: strace is not installed"; exit 1; }
command -v stdbuf >/dev/null || { echo "FAIL: stdbuf is not installed"; exit 1; }
for program in "$gadr" "$writable_open"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built: build the tree with its tests first (./test.sh does)"; exit 1; }
done
# A process kill leaves what the page cache holds, on any file system: the
# runs go to memory when they can, where a flush costs nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  work=$(mktemp -d -p /dev/shm)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
cd "$work"

# Every system call that can change a file or a directory entry. An injection
# counts only its own kind of call, so each kind is swept on its own.
changing="write,writev,pwrite64,pwritev,pwritev2,ftruncate,truncate,fallocate,fsync,fdatasync,sync_file_range,\
syncfs,sync,open,openat,openat2,creat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,\
mkdir,mkdirat,rmdir,fchmod,fchmodat,chmod,copy_file_range,sendfile"
probe_key=0xC0FFEE01
probe_data=0123456789abcdeffedcba9876543210

stop() { echo "FAIL: $*"; exit 1; }

# --- workloads -------------------------------------------------------------
# Each workload W has a directory W/ with: kind (script or publish), file (the
# bag file's name), input (the op script, for a script), index (for publish)
# and init/ (the bag file's directory before the run).

# run_workload W DIR [PREFIX...]: runs W's command with DIR as the bag file's
# directory, standard output to DIR.out; PREFIX (strace and its options) goes
# in front. Answers are written a line at a time, so a killed run shows every
# op it finished.
run_workload() {
  w=$1 dir=$2
  shift 2
  read -r kind <"$w/kind"
  read -r file <"$w/file"
  if [ "$kind" = script ]; then
    # shellcheck disable=SC2046
    "$@" stdbuf -oL "$gadr" bag run "$dir/$file" $(cat "$w/options") <"$w/input" >"$dir.out" 2>"$dir.err"
  else
    read -r index <"$w/index"
    "$@" "$gadr" publish "$index" --dir "$dir" <"$w/input" >"$dir.out" 2>"$dir.err"
  fi
}

# fresh DIR W: DIR becomes a copy of W's initial directory, with the bag file's
# second name where W has one (W/link).
fresh() {
  rm -rf "$1"
  cp -R "$2/init" "$1"
  if [ -f "$2/link" ]; then
    read -r file <"$2/file"
    read -r link <"$2/link"
    ln "$1/$file" "$1/$link"
  fi
}

# names W: the names W's bag file directory should hold after a run.
names() {
  read -r file <"$1/file"
  { echo "$file"; [ -f "$1/link" ] && cat "$1/link"; } | sort | tr '\n' ' '
}

# normalize DIR OUT: the bag file in DIR after the writable open, copied to OUT.
# A sound file that the open changes would hide what a kill left: stop.
normalize() {
  read -r file <"$w/file"
  bag=$1/$file
  had=no
  [ -f "$bag" ] && { had=yes; cp "$bag" "$2.raw"; }
  "$writable_open" "$bag" || stop "$w: the writable open fails on a reference state"
  if [ "$had" = yes ]; then
    cmp -s "$bag" "$2.raw" || stop "$w: the writable open changes a sound file"
    rm -f "$2.raw"
  fi
  cp "$bag" "$2"
}

# A random generator of its own (Park and Miller's, exact in doubles), so that
# every awk makes the same workloads and the kill points are the same figures
# on every machine.
random='
  function random() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }'

# setup_script W [OPTIONS...]: OPTIONS go to every run of the script.
setup_script() {
  w=$1
  shift
  mkdir -p "$w/init"
  echo script >"$w/kind"
  echo store.bag >"$w/file"
  echo "$@" >"$w/options"
}

setup_publish() {
  w=$1
  mkdir -p "$w"
  echo publish >"$w/kind"
  echo TRDXDMI.BAG >"$w/file"
  echo "$2" >"$w/index"
  : >"$w/input"
}

# The script workload: 220 records put (eleven index blocks of 20 entries),
# 63 of them removed, then a random script of 300 ops over those keys and new
# ones: puts of new keys and over existing ones, of 0 to 600 bytes, removals,
# reads, exists and compactions.
setup_script script --batch 4
awk -v seed=1849 "$random"'
BEGIN {
  for (i = 0; i < 220; i++) {
    len = int(random() * 300)
    data = ""
    for (j = 0; j < len; j++) data = data sprintf("%02x", (i * 7 + j) % 256)
    printf "put %d %s\n", 1000 + i, len ? data : "-"
  }
  removed = 0
  while (removed < 63) {
    k = int(random() * 220)
    if (!(k in gone)) { gone[k] = 1; removed++; printf "del %d\n", 1000 + k }
  }
}' >script/build
"$gadr" bag run "$work/script/init/store.bag" <script/build >/dev/null || stop "script: the file cannot be built"
awk -v seed=300 "$random"'
BEGIN {
  for (n = 0; n < 300; n++) {
    key = 1000 + int(random() * 260)
    r = random()
    if (r < 0.45) {
      len = int(random() * 601)
      data = ""
      for (j = 0; j < len; j++) data = data sprintf("%02x", (n * 13 + j) % 256)
      printf "put %d %s\n", key, len ? data : "-"
    } else if (r < 0.65) printf "del %d\n", key
    else if (r < 0.85) printf "get %d\n", key
    else if (r < 0.95) printf "exists %d\n", key
    else print "compact"
  }
}' >script/input

# A bag file that has served a while: both gatherers published into a new file,
# then records of other groups filed and some of them removed (free extents
# between records, three index blocks), then both gatherers published again,
# and some of their rows removed since.
mkdir -p served
"$gadr" publish 0 3 --dir "$work/served" >/dev/null 2>&1 || stop "served: the first publication fails"
awk 'BEGIN {
  for (i = 1; i <= 40; i++) {
    len = 20 + (i * 37) % 180
    data = ""
    for (j = 0; j < len; j++) data = data sprintf("%02x", (i + j) % 256)
    printf "put %d %s\n", 0x00630000 + i, data
  }
  for (i = 3; i <= 40; i += 4) printf "del %d\n", 0x00630000 + i
}' >served/ops
"$gadr" bag run "$work/served/TRDXDMI.BAG" <served/ops >/dev/null || stop "served: other records cannot be filed"
"$gadr" publish 0 3 --dir "$work/served" >/dev/null 2>&1 || stop "served: the second publication fails"
# A publication that finds what it would write already there changes nothing:
# rows of both gatherers and a row index are taken away again, for the calls
# to write them anew.
printf 'del 0x00030001\ndel 0x000E0001\ndel 0x0016FFFF\n' >served/ops
"$gadr" bag run "$work/served/TRDXDMI.BAG" <served/ops >/dev/null || stop "served: rows cannot be taken away"
rm served/ops
for index in 0 3; do
  setup_publish "publish$index" "$index"
  cp -R served "publish$index/init"
done

# Publishing into a directory with no bag file: the file is created.
setup_publish create 3
mkdir -p create/init

# Compactions of one block: records filed out of key order, removals that
# leave free extents next to each other and at the end of the file, and a
# compaction after each round of removals.
setup_script compact --batch 1
awk 'BEGIN {
  for (i = 0; i < 16; i++) {
    key = (i * 7) % 16 + 1
    len = 10 + (i * 11) % 40
    data = ""
    for (j = 0; j < len; j++) data = data sprintf("%02x", (key + j) % 256)
    printf "put %d %s\n", key, data
  }
}' >compact/build
"$gadr" bag run "$work/compact/init/store.bag" <compact/build >/dev/null || stop "compact: the file cannot be built"
cat >compact/input <<'OPS'
del 3
del 10
compact
del 15
del 8
del 1
compact
put 40 00112233445566778899
del 6
compact
compact
OPS

# The first ops of the script on the same file with a second name beside it:
# each change written in place.
inplace_ops=100
setup_script inplace --batch 4
cp script/init/store.bag inplace/init/store.bag
echo second.bag >inplace/link
head -n "$inplace_ops" script/input >inplace/input

workloads="script publish0 publish3 create compact inplace"

# W/what: the workload in words, with what "bag check" says of its file.
held() {
  read -r file <"$1/file"
  [ -f "$1/init/$file" ] || { echo "no file"; return; }
  "$gadr" bag check --any-magic "$1/init/$file" |
    awk '/^sound: / { print $5 " records in " $2 " index block" ($2 == 1 ? "" : "s") }'
}
echo "$(wc -l <script/input) ops of a random script on $(held script)" >script/what
for index in 0 3; do echo "publish $index on a file that has served a while, $(held "publish$index")" >"publish$index/what"; done
echo "publish 3 with no file" >create/what
echo "$(grep -c '^compact$' compact/input) compactions between removals on $(held compact)" >compact/what
echo "$inplace_ops ops of the same script on $(held inplace) with a second hard link, written in place" >inplace/what
for w in $workloads; do
  grep -q "records in" "$w/what" || [ "$w" = create ] || stop "$w: its file is not sound"
done

# --- reference states and plans ----------------------------------------------

# refs W: W/ref.N, the state after the first N ops, for each N a kill point
# may leave (a script), or W/ref.0 and W/ref.1 (before and after the call), all
# through the writable open.
refs() {
  w=$1
  fresh "$w/r" "$w"
  normalize "$w/r" "$w/ref.init"
  read -r kind <"$w/kind"
  read -r file <"$w/file"
  if [ -f "$w/link" ]; then
    states "$w"
  elif [ "$kind" = script ]; then
    for n in $(awk '{ print $3; print $4 }' "$w/plan" | sort -un); do
      fresh "$w/r" "$w"
      # shellcheck disable=SC2046
      head -n "$n" "$w/input" | "$gadr" bag run "$w/r/$file" $(cat "$w/options") >/dev/null ||
        stop "$w: the first $n ops fail"
      normalize "$w/r" "$w/ref.$n"
    done
  else
    cp "$w/ref.init" "$w/ref.0"
    fresh "$w/r" "$w"
    run_workload "$w" "$w/r" || stop "$w: the uninterrupted call fails: $(cat "$w/r.err")"
    normalize "$w/r" "$w/ref.1"
  fi
  rm -rf "$w/r" "$w/r.out" "$w/r.err"
}

# states W: W/state.N, the bag file after the first N positioned writes and
# truncations of an uninterrupted run, applied one at a time to a copy of the
# initial file; W/state.0 is the initial file. The run must end in the last.
states() {
  w=$1
  fresh "$w/r" "$w"
  run_workload "$w" "$w/r" strace -qq -y -s 16777216 -xx -e trace=pwrite64,ftruncate -o "$w/states.log" ||
    stop "$w: the uninterrupted run fails: $(cat "$w/r.err")"
  perl -e '
    my ($log, $initial, $bag, $out) = @ARGV;
    # strace -xx writes every byte of a text as \xHH, the path of a descriptor too.
    sub decoded { my $text = shift; $text =~ s/\\x([0-9a-f]{2})/chr(hex($1))/ge; return $text }
    open(my $in, "<:raw", $initial) or die "$initial: $!";
    local $/; my $file = <$in>; close $in; $/ = "\n";
    my $n = 0;
    sub save { open(my $o, ">:raw", "$out.$_[0]") or die; print $o $file; close $o }
    save($n);
    open(my $calls, "<", $log) or die "$log: $!";
    while (<$calls>) {
      if (/^pwrite64\(\d+<([^>]*)>, "((?:\\x[0-9a-f]{2})*)", (\d+), (\d+)\) = (\d+)$/) {
        next if decoded($1) ne $bag;
        my ($bytes, $count, $offset, $done) = (decoded($2), $3, $4, $5);
        die "a short write: $_" if $done != $count;
        $file .= "\0" x ($offset - length($file)) if $offset > length($file);
        substr($file, $offset, length($bytes)) = $bytes;
      } elsif (/^ftruncate\(\d+<([^>]*)>, (\d+)\) = 0$/) {
        next if decoded($1) ne $bag;
        my $size = $2;
        $file = length($file) > $size ? substr($file, 0, $size) : $file . "\0" x ($size - length($file));
      } else {
        die "not understood: $_";
      }
      save(++$n);
    }
    print "$n\n";
  ' "$w/states.log" "$w/ref.init" "$work/$w/r/$file" "$w/state" >"$w/states" || stop "$w: its writes cannot be applied"
  read -r last <"$w/states"
  cmp -s "$w/r/$file" "$w/state.$last" || stop "$w: its writes applied do not make the file the run left"
  planned=$(awk '$1 ~ /^(pwrite64|ftruncate)$/' "$w/plan" | wc -l)
  [ "$planned" = "$last" ] || stop "$w: the traced run made $planned writes, the uninterrupted one $last"
  rm -f "$w/states.log"
}

# A call's strace text with the bag directory written @, the random digits of
# a new file's name and every number #, so that the calls of two runs in
# different directories compare.
shape='
  function shape(text, dir,  i) {
    while ((i = index(text, dir)) > 0) text = substr(text, 1, i - 1) "@" substr(text, i + length(dir))
    gsub(/\.new-[0-9a-f]+/, ".new-#", text)
    gsub(/[0-9]+/, "#", text)
    return text
  }'

# plan W: W/plan, one kill point a line: "CALL K ANSWERED NEXT WRITTEN TEXT"
# for the K-th call of kind CALL, made after ANSWERED answers and WRITTEN
# positioned writes and truncations in the bag file's directory, whose strace
# text (shaped as above) is TEXT. NEXT is where the batch being committed
# ends: the answers before the next kill point that has more of them, or all
# answers of the run.
plan() {
  w=$1
  dir=$work/$w/p
  fresh "$dir" "$w"
  run_workload "$w" "$dir" strace -f -qq -y -e trace="$changing" -o "$w/plan.log" ||
    stop "$w: the traced run fails: $(cat "$dir.err")"
  # W/answers.N: the first N answers.
  n=0
  while [ "$n" -le "$(wc -l <"$dir.out")" ]; do
    head -n "$n" "$dir.out" >"$w/answers.$n"
    n=$((n + 1))
  done
  pids=$(awk '{ print $1 }' "$w/plan.log" | sort -u | wc -l)
  [ "$pids" = 1 ] || stop "$w: the run is $pids processes; kill points count per process"
  awk -v dir="$dir" '
    {
      call = $2; sub(/\(.*/, "", call)
      count[call]++
      text = $0; sub(/^[0-9]+ +/, "", text); sub(/ = [^=]*$/, "", text)
      args = text; sub(/^[^(]*\(/, "", args)
      first = args; sub(/, .*/, "", first)
      if (call ~ /^(write|writev)$/ && first ~ /^1</) { answered++; next }
      inside = index(args, dir "/") > 0 || index(args, dir ">") > 0 || index(args, dir "\"") > 0
      if (call ~ /^(write|writev|pwrite64|pwritev|pwritev2|ftruncate|fallocate|fsync|fdatasync|sync_file_range|syncfs|fchmod|copy_file_range|sendfile)$/)
        inside = index(first, dir "/") > 0 || index(first, dir ">") > 0
      if (call ~ /^(open|openat|openat2)$/ && args !~ /O_CREAT|O_TRUNC/) inside = 0
      if (call == "sync") inside = 1
      if (inside) print call, count[call], answered + 0, written + 0, shape(text, dir)
      if (inside && call ~ /^(pwrite64|ftruncate)$/) written++
    }'"$shape" "$w/plan.log" >"$w/plan.raw"
  total=$(wc -l <"$dir.out")
  awk -v total="$total" '
    { line[NR] = $0; answered[NR] = $3 }
    END {
      next_answered = total
      for (i = NR; i >= 1; i--) {
        if (i < NR && answered[i + 1] > answered[i]) next_answered = answered[i + 1]
        text = line[i]; split(text, f, " ")
        rest = text; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", rest)
        out[i] = f[1] " " f[2] " " f[3] " " next_answered " " rest
      }
      for (i = 1; i <= NR; i++) print out[i]
    }' "$w/plan.raw" >"$w/plan"
  rm -f "$w/plan.raw"
  [ -s "$w/plan" ] || stop "$w: the run changes no file"
  rm -rf "$dir" "$dir.out" "$dir.err"
}

# --- one kill ------------------------------------------------------------------

# same_as FILE CANDIDATES...: whether FILE (absent: the candidate "none") is
# byte for byte one of the candidate files.
same_as() {
  f=$1
  shift
  for ref in "$@"; do
    if [ "$ref" = none ]; then
      [ -e "$f" ] || return 0
    elif [ -f "$f" ] && [ -f "$ref" ] && cmp -s "$f" "$ref"; then
      return 0
    fi
  done
  return 1
}

# kill_point W CALL K ANSWERED NEXT WRITTEN TEXT: prints "W CALL K KIND" for
# every check the kill point fails (and "unsound" for a state written in place
# that "gadr bag check" finds unsound).
kill_point() {
  w=$1 call=$2 k=$3 answered=$4 next=$5 written=$6 text=$7
  dir=$work/$w/k.$call.$k
  read -r kind <"$w/kind"
  read -r file <"$w/file"
  bag=$dir/$file
  fresh "$dir" "$w"
  status=0
  run_workload "$w" "$dir" strace -f -qq -y -e trace="$call" -e inject="$call:signal=KILL:when=$k" \
    -o "$dir.log" || status=$?
  # The k-th call of its kind, the one planned, and the process died there.
  killed=$(awk -v dir="$dir" -v call="$call" '
    $2 ~ "^" call "\\(" { n++; text = $0; sub(/^[0-9]+ +/, "", text); sub(/ = [^=]*$/, "", text); last = shape(text, dir) }
    END { print n + 0 " " last " " ($0 ~ /killed by SIGKILL/) }'"$shape" "$dir.log")
  if [ "$status" != 137 ] || [ "$killed" != "$k $text 1" ]; then
    echo "$w $call $k harness"
    return
  fi
  # A check that finds a state unsound fails the kill point, unless the state
  # is one that writes in place pass through.
  unsound=check
  if [ -f "$w/link" ]; then
    cmp -s "$dir.out" "$w/answers.$answered" || echo "$w $call $k answers"
    candidates="$w/state.$written"
    unsound=unsound
  elif [ "$kind" = script ]; then
    cmp -s "$dir.out" "$w/answers.$answered" || echo "$w $call $k answers"
    candidates="$w/ref.$answered $w/ref.$next"
    [ "$answered" = 0 ] && candidates="$candidates $w/ref.init"
  else
    candidates="$w/ref.0 $w/ref.1"
  fi
  # Before a creation there is no file; the call makes the empty one first.
  [ -f "$w/init/$file" ] || candidates="$candidates none $w/ref.init"
  # shellcheck disable=SC2086
  same_as "$bag" $candidates || echo "$w $call $k read-state"
  if [ -e "$bag" ]; then
    "$gadr" bag check --any-magic "$bag" >/dev/null 2>&1 || echo "$w $call $k read-$unsound"
  fi
  if ! "$writable_open" "$bag" 2>/dev/null; then
    echo "$w $call $k open"
  else
    # shellcheck disable=SC2086
    same_as "$bag" $candidates || echo "$w $call $k state"
  fi
  [ -f "$bag" ] && "$gadr" bag check --any-magic "$bag" >/dev/null 2>&1 || echo "$w $call $k $unsound"
  [ "$(cd "$dir" && ls -A | sort | tr '\n' ' ')" = "$(names "$w")" ] || echo "$w $call $k leftover"
  reuse=$(printf 'put %s %s\nget %s\n' "$probe_key" "$probe_data" "$probe_key" | "$gadr" bag run "$bag" 2>/dev/null) || true
  [ "$reuse" = "ok
$probe_data" ] || echo "$w $call $k reuse"
}

# --- the sweep -----------------------------------------------------------------

: >points
for w in $workloads; do
  plan "$w"
  refs "$w"
  awk -v w="$w" '{ call = $1; k = $2; answered = $3; next_answered = $4; written = $5; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print w "\t" call "\t" k "\t" answered "\t" next_answered "\t" written "\t" $0 }' "$w/plan" >>points
done

total=$(wc -l <points)
slot=0
while [ "$slot" -lt "$jobs" ]; do
  awk -F '\t' -v jobs="$jobs" -v slot="$slot" '(NR - 1) % jobs == slot' points >"points.$slot"
  (
    while IFS="	" read -r w call k answered next_answered written text; do
      kill_point "$w" "$call" "$k" "$answered" "$next_answered" "$written" "$text"
      rm -rf "$work/$w/k.$call.$k" "$work/$w/k.$call.$k".*
    done <"points.$slot" >"found.$slot"
  ) &
  slot=$((slot + 1))
done
wait
cat found.* >found

status=0
for w in $workloads; do
  points=$(grep -c "^$w	" points)
  calls=$(awk -F '\t' -v w="$w" '$1 == w { n[$2]++ } END { for (c in n) print c " " n[c] }' points | sort | paste -sd, - | sed 's/,/, /g')
  failed=$(awk -v w="$w" '$1 == w && $4 !~ /^(harness|read-unsound|unsound)$/ { print $2, $3 }' found | sort -u | wc -l)
  kinds=$(awk -v w="$w" '$1 == w && $4 !~ /unsound$/ { n[$4]++ } END { for (k in n) print k " " n[k] }' found | sort | paste -sd, - | sed 's/,/, /g')
  unsound=
  if [ -f "$w/link" ]; then
    read_unsound=$(awk -v w="$w" '$1 == w && $4 == "read-unsound"' found | wc -l)
    open_unsound=$(awk -v w="$w" '$1 == w && $4 == "unsound"' found | wc -l)
    unsound="; a change half made, unsound to bag check: $read_unsound as a reader finds it, $open_unsound after the writable open"
  fi
  echo "[ figures  ] crash kills, $w ($(cat "$w/what")): $points kill points ($calls); $failed failed${kinds:+: $kinds}$unsound"
done
harness=$(grep -c " harness$" found || true)
failures=$(grep -v -E " (harness|read-unsound|unsound)$" found | awk '{ print $1, $2, $3 }' | sort -u | wc -l)
echo "$total kill points, $failures failed"
if [ "$harness" != 0 ]; then
  grep " harness$" found | head -5
  echo "FAIL: $harness kills did not die at the call they aimed at"
  status=1
fi
if [ "$expect" = sound ] && [ "$failures" != 0 ]; then
  grep -v -E " (harness|read-unsound|unsound)$" found | head -20
  echo "FAIL: $failures kill points leave the bag file damaged"
  status=1
fi
exit $status
