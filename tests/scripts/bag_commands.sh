#!/bin/sh
# "gadr bag dump|check|run|diff": the op script grammar and its answers, malformed
# lines, files that are not bag files (left unchanged), the problems that check
# reports and that diff counts as findings, check and dmi on damaged DMI bag
# files. Answers and findings go to standard
# output, complaints to standard error.
# Usage: bag_commands.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
set -u
cd "$work"

expect_status() { [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"; }
expect_in() { grep -q -- "$2" "$1" || fail "$3: no '$2' on std$1: $(head -3 "$1")"; }

# Little-endian u32 as bytes.
u32() {
  for shift in 0 8 16 24; do
    printf "\\$(printf %03o $((($1 >> shift) & 255)))"
  done
}
entry() { u32 "$1"; u32 "$2"; u32 "$3"; }

# --- the grammar -----------------------------------------------------------
cat >script <<'SCRIPT'
# a comment, then a blank line

put 5 0A0b0C
put 0x10 -
put 4294967295 00
get 5
get 0x00000010
get 16
get 7
exists 0x5
exists 6
del 5
del 5
get 4294967295
compact
put 0X20 ff
get 32
SCRIPT
printf 'ok\nok\nfail\n0a0b0c\n-\n-\nmissing\nyes\nno\nok\nmissing\nmissing\nok\nok\nff\n' >expected
input=script run bag run store.bag
# The refused put makes the run a finding, with its line and reason.
expect_status 1 "grammar"
tr -d '\r' <out.raw | cmp -s expected - || fail "grammar: answers differ: $(tr '\n' ' ' <out)"
drop_wine_in_place err
[ "$(cat err)" = "gadr bag run: line 5: put 4294967295 failed: key 0xFFFFFFFF is reserved by the bag file" ] ||
  fail "grammar: stderr: $(cat err)"

# --- malformed lines: the ops before them run --------------------------------
for bad in "put 1 abc" "put 1 zz" "put 1" "put 1 00 00" "get" "get 1 2" "frob 1" "get 0x" "get 4294967296" \
    "get -1" "get 0x1FFFFFFFF" "del abc" "exists 1x"; do
  rm -f store.bag
  printf 'put 9 99\n\n%s\nput 10 aa\n' "$bad" >script
  input=script run bag run store.bag
  expect_status 2 "'$bad'"
  expect_in err "gadr bag run: line 3: " "'$bad'"
  [ "$(cat out)" = ok ] || fail "'$bad': the op before it did not run, or more did"
  input="" run bag dump store.bag
  grep -q "records        1" out || fail "'$bad': the ops after it ran"
done

# --- options -------------------------------------------------------------------
rm -f store.bag
printf 'put 1 01\n' >script
input=script run bag run store.bag --entries 5
expect_status 0 "--entries 5"
input="" run bag dump store.bag
grep -q "5 per block (64-byte blocks)" out || fail "--entries 5: $(grep entries out)"
for bad in "--entries 0" "--entries 65536" "--entries" "--max-size x" "--frob 1"; do
  # shellcheck disable=SC2086
  input=script run bag run other.bag $bad
  expect_status 2 "run $bad"
done
[ ! -e other.bag ] || fail "a run with bad options made the file"
rm -f store.bag
printf 'put 1 00112233445566778899\nput 2 00\nget 1\n' >script
input=script run bag run store.bag --max-size 270
expect_status 1 "--max-size"
[ "$(tr '\n' ' ' <out)" = "ok fail 00112233445566778899 " ] || fail "--max-size 270: $(tr '\n' ' ' <out)"
drop_wine_in_place err
[ "$(cat err)" = "gadr bag run: line 2: put 2 failed: no room: the file may not grow past --max-size 270" ] ||
  fail "--max-size 270: stderr: $(cat err)"

# A reader that writes an op and waits for its answer before the next: each
# op is committed and answered once the next line has not arrived, instead of
# waiting for a batch to fill up. (Not under the Windows leg's emulator, which
# passes the program's output on through a file once it has ended.)
if [ -z "$emulator" ]; then
  rm -f store.bag fifo
  mkfifo fifo
  gadr bag run store.bag <fifo >talk.out 2>talk.err &
  talker=$!
  exec 3>fifo
  answered() {
    n=0
    while [ "$(grep -c . talk.out)" -lt "$1" ] && [ "$n" -lt 200 ]; do sleep 0.1; n=$((n + 1)); done
    [ "$(grep -c . talk.out)" -ge "$1" ] || fail "bag run waits with the answer to line $1 for more input"
  }
  printf 'put 5 aa\n' >&3
  answered 1
  # A whole line and the start of the next: the whole one is answered at
  # once, not when the rest of the next arrives.
  printf 'get 5\nput 6 b' >&3
  answered 2
  printf 'b\n' >&3
  answered 3
  exec 3>&-
  wait "$talker" || fail "the talking run failed: $(cat talk.err)"
  [ "$(tr -d '\r' <talk.out | tr '\n' ' ')" = "ok aa ok " ] || fail "the talking run answered: $(cat talk.out)"
  rm -f fifo
fi

# --- dump ----------------------------------------------------------------------
rm -f store.bag
printf '' >script
input=script run bag run store.bag
input="" run bag dump store.bag
expect_status 0 "dump of a new file"
grep -q "block 0 at 16, next 0" out || fail "dump: no first block"
[ "$(grep -c empty-slot out)" = 20 ] || fail "dump: not 20 empty slots"
! grep -q ' $' out || fail "dump: lines end in spaces: $(grep -n ' $' out | head -3)"
input="" run bag dump store.bag --json
expect_status 0 "dump --json"
jq -e '.header == {"magic": 1145915697, "signature": 4264855825, "entriesPerBlock": 20, "firstBlockOffset": 16}' out \
  >/dev/null || fail "dump --json: header"
[ "$(wc -c <store.bag)" = 260 ] || fail "the new file is not 260 bytes"
if [ -z "$emulator" ]; then
  # A path byte that is not UTF-8 is the Latin-1 character of its value, so
  # that the document stays valid JSON (Wine would translate the name).
  latin1=$(printf 'caf\351.bag')
  cp store.bag "$latin1"
  input="" run bag dump "$latin1" --json
  expect_status 0 "dump --json of a file named in Latin-1"
  iconv -f UTF-8 -t UTF-8 out >/dev/null 2>&1 || fail "dump --json of a file named in Latin-1: not UTF-8"
  jq -e '.file == "caf\u00e9.bag"' out >/dev/null || fail "dump --json of a file named in Latin-1: $(head -c 80 out)"
fi

# --- standard input as FILE ---------------------------------------------------
# "-" is read whole, then as the file would be: the same report, from a file
# redirected or a pipe alike; a pipe named by its path too. bag run changes
# its file and takes the script from standard input, so it refuses "-".
input="" run bag dump store.bag
sed 1d out >named
for form in file pipe; do
  status=0
  if [ $form = file ]; then
    gadr bag dump - <store.bag >out.raw 2>err || status=$?
  else
    cat store.bag | gadr bag dump - >out.raw 2>err || status=$?
  fi
  tr -d '\r' <out.raw >out
  [ $status = 0 ] || fail "bag dump - from a $form: status $status: $(cat err)"
  head -n 1 out | grep -q '^file           - (260 bytes)$' || fail "bag dump - from a $form: $(head -n 1 out)"
  sed 1d out | cmp -s named - || fail "bag dump - from a $form shows another file"
done
status=0
cat store.bag | gadr bag check - >out.raw 2>err || status=$?
[ $status = 0 ] && grep -q '^sound: 1 index block, 0 records in 0 DMI groups' out.raw ||
  fail "bag check - from a pipe: status $status: $(cat out.raw err)"
status=0
cat store.bag | gadr bag diff - store.bag >out.raw 2>err || status=$?
[ $status = 0 ] && grep -q '^same: 0 records' out.raw || fail "bag diff - FILE from a pipe: status $status: $(cat out.raw err)"
if [ -z "$emulator" ]; then
  status=0
  cat store.bag | gadr bag check /dev/stdin >out 2>err || status=$?
  [ $status = 0 ] || fail "bag check /dev/stdin from a pipe: status $status: $(cat err)"
fi
for refused in "bag diff - -;standard input (-) can be only one of A and B" \
    "bag run -;FILE is the bag file to change, not -: the script is standard input"; do
  # shellcheck disable=SC2086 # the command is words
  input=store.bag run ${refused%%;*}
  expect_status 2 "${refused%%;*}"
  expect_in err "${refused#*;}" "${refused%%;*}"
done
[ ! -e ./- ] || fail "a file named - was made"

# --- files that are not bag files --------------------------------------------
printf 'BAG' >short.bag
{ u32 0x444D4931; u32 0xFE348912; u32 20; u32 16; } >signature.bag
{ u32 0x444D4931; u32 0xFE348911; u32 0; u32 16; } >entries.bag
for case in "short:file too short" "signature:bad signature" "entries:entries per block 0"; do
  name=${case%%:*}
  reason=${case#*:}
  cp "$name.bag" before
  for command in dump check run; do
    input="" run bag "$command" "$name.bag"
    expect_status 2 "$command $name.bag"
    [ "$command" = run ] || expect_in err "$name.bag is not a bag file: $reason" "$command $name.bag"
    [ "$command" = run ] || [ "$(wc -l <err)" = 1 ] || fail "$command $name.bag: not one line on stderr"
    cmp -s before "$name.bag" || fail "$command changed $name.bag"
  done
done
input="" run bag check missing.bag
expect_status 2 "check of a missing file"
[ ! -e missing.bag ] || fail "check made the file"

# --- check ---------------------------------------------------------------------
input="" run bag check store.bag
expect_status 0 "check of a new file"
# Two entries per block (28-byte blocks): one block at 16 and 4 bytes of data.
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 0; entry 5 44 4; entry 6 0 0; u32 0; } >unsound.bag
input="" run bag check unsound.bag
expect_status 1 "check of a key without an extent"
expect_in out "entry 1 of block at 16 has key 0x00000006 but no extent" "key without extent"
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 0; entry 5 44 4; entry 5 46 10; u32 0; } >unsound.bag
cp unsound.bag before
input="" run bag check unsound.bag
expect_status 1 "check of an unsound file"
expect_in out "key 0x00000005 is filed 2 times" "duplicate key"
expect_in out "record 0x00000005 (10 bytes at 46) runs past the end of the file (48 bytes)" "record past the end"
expect_in out "record 0x00000005 (10 bytes at 46) overlaps record 0x00000005 (4 bytes at 44)" "overlap"
cmp -s before unsound.bag || fail "check changed the file"
# Compared with itself the file holds the same records, but a problem of
# either side is a finding all the same.
input="" run bag diff unsound.bag unsound.bag
expect_status 1 "diff of a file with a record past its end"
expect_in out "^problem: unsound.bag: record 0x00000005 (10 bytes at 46) runs past the end of the file" \
  "diff of a file with a record past its end"
expect_in out "^same: 1 record$" "diff of a file with a record past its end"
input="" run bag diff unsound.bag unsound.bag --json
expect_status 1 "diff --json of a file with a record past its end"
jq -e '.same == true and (.problems | length) == 2' out >/dev/null ||
  fail "diff --json of a file with a record past its end: $(cat out)"
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 0; entry 5 44 4; entry 4294967295 0 48; u32 0; } >unsound.bag
input="" run bag check unsound.bag
expect_status 1 "check of a free entry at offset 0 with a size"
expect_in out "entry 1 of block at 16 is free with offset 0 but size 48" "free entry at offset 0"
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 0; entry 5 44 4; entry 4294967295 4 20; u32 0; } >unsound.bag
input="" run bag check unsound.bag
expect_status 1 "check of a free extent over the header"
expect_in out "free extent (20 bytes at 4) overlaps the header" "free extent over the header"
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 16; entry 5 8 4; entry 4294967295 0 0; } >loop.bag
input="" run bag check loop.bag
expect_status 1 "check of a looping chain"
expect_in out "index chain loops: block at 16 links back to block at 16" "loop"
expect_in out "record 0x00000005 (4 bytes at 8) overlaps the header" "overlap with the header"
{ u32 0x444D4931; u32 0xFE348911; u32 2; u32 16; u32 900; entry 5 44 0; entry 4294967295 0 0; } >past.bag
input="" run bag check past.bag
expect_status 1 "check of a chain past the end"
expect_in out "index block at 900 (linked from block at 16) runs past the end of the file (44 bytes)" "past the end"

# One-entry blocks (16 bytes) 4 bytes apart: the second lies over the first.
{ u32 0x444D4931; u32 0xFE348911; u32 1; u32 16; u32 20; u32 24; u32 28; u32 0; entry 0 0 0; } >long.bag
input="" run bag check long.bag
expect_status 1 "check of a chain whose blocks overlap"
expect_in out "index block at 20 (linked from block at 16) overlaps index block at 16; walk stopped there" "overlapping blocks"

# --- check and dmi agree on damaged DMI bag files ----------------------------
# What the module's store refuses to open, "bag check" refuses too (status 2)
# as "bag dmi" does; a record that "bag dmi" finds malformed is a finding of
# "bag check" (status 1, the record named); a broken invariant of the format
# alone is a finding of check only. Each case damages a copy of a file that
# publishing wrote.
gadr publish 0 3 --dir "$(hostpath "$work/published")" >/dev/null 2>&1 || fail "publish for the damaged files"
cp published/TRDXDMI.BAG base.bag
# Sets the u32 at byte offset $2 of file $1.
poke() { u32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
# Replaces the record under key $2 with the hex that sed expression $3 makes of it.
rewrite() {
  row=$(printf 'get %s\n' "$2" | gadr bag run "$1" | tr -d '\r')
  changed=$(printf '%s' "$row" | sed "$3")
  [ "$changed" != "$row" ] || fail "$1: record $2 not rewritten: $row"
  printf 'put %s %s\n' "$2" "$changed" | gadr bag run "$1" >/dev/null || fail "$1: record $2 not put"
}
damage() {
  cp base.bag "$1.bag"
  case $1 in
    sound) ;;
    magic) printf '\316' | dd of="$1.bag" bs=1 conv=notrunc 2>/dev/null ;;
    signature) poke "$1.bag" 4 0xFE348912 ;;
    no-entries) poke "$1.bag" 8 0 ;;
    entries-too-many) poke "$1.bag" 8 65536 ;;
    first-block-zero) poke "$1.bag" 12 0 ;;
    first-block-over-header) poke "$1.bag" 12 8 ;;
    first-block-past-end) poke "$1.bag" 12 "$(wc -c <"$1.bag")" ;;
    chain-loop) poke "$1.bag" 16 16 ;;
    row-cut-short) rewrite "$1.bag" 0x00030001 's/..$//' ;;
    row-key-field) rewrite "$1.bag" 0x00030001 's/^01000300/02000300/' ;;
    row-head-short) rewrite "$1.bag" 0x00050001 's/^\(......\).*/\1/' ;;
    attribute-closing-byte) rewrite "$1.bag" 0x00050001 's/ffffffff00020000/ffffffff01020000/' ;;
    index-chain-broken) rewrite "$1.bag" 0x0003FFFF 's/^0100000001/0100000002/' ;;
    # Entry 19 of the first block, the one empty slot.
    key-without-extent) poke "$1.bag" $((16 + 4 + 12 * 19)) 0x00630001 ;;
  esac
}
# case;check's status;dmi's status;what check's output names
while IFS=';' read -r case want_check want_dmi named; do
  damage "$case"
  input="" run bag check "$case.bag"
  expect_status "$want_check" "check of $case.bag"
  grep -q -- "$named" out err || fail "check of $case.bag does not name '$named': $(head -3 out err)"
  input="" run bag dmi "$case.bag"
  expect_status "$want_dmi" "dmi of $case.bag"
done <<'CASES'
sound;0;0;^sound: 1 index block, 19 records in 14 DMI groups$
magic;2;2;magic.bag is not a DMI bag file: magic 0x444D49CE, not 0x444D4931
signature;2;2;signature.bag is not a bag file: bad signature
no-entries;2;2;no-entries.bag is not a bag file: entries per block 0
entries-too-many;2;2;entries-too-many.bag is not a bag file: entries per block 65536
first-block-zero;2;2;first-block-zero.bag is not a bag file: first block offset is 0
first-block-over-header;2;2;first-block-over-header.bag is not a bag file: first block overlaps the header
first-block-past-end;2;2;first-block-past-end.bag is not a bag file: its first index block (at 1519) runs past the end of the file (1519 bytes)
chain-loop;1;1;index chain loops
row-cut-short;1;1;^group 3 row 1: 
row-key-field;1;1;^group 3 row 1: its key field is 0x00030002
row-head-short;1;1;^group 5 row 1: 3 bytes, shorter than the 12-byte row head
attribute-closing-byte;1;1;^group 5 row 1 attribute 1: closing byte 0x01, not 0
index-chain-broken;1;1;^group 3 row index: the chain breaks
key-without-extent;1;0;has key 0x00630001 but no extent
CASES
# Another store's file is checked by its own magic or any, its records not as DMI.
input="" run bag check magic.bag --magic 0x444D49CE
expect_status 0 "check of magic.bag with its own magic"
input="" run bag check magic.bag --any-magic
expect_status 0 "check of magic.bag with any magic"
input="" run bag check sound.bag --magic 7
expect_status 2 "check of sound.bag with another magic"
expect_in err "sound.bag is not a bag file of that store: magic 0x444D4931, not 0x00000007" "another magic"
input="" run bag check row-key-field.bag --any-magic
expect_status 0 "check of row-key-field.bag as any store's"
input="" run bag check row-key-field.bag --json
expect_status 1 "check --json of row-key-field.bag"
jq -e '.sound == false and .dmi == true and .magic == 1145915697
  and (.problems | map(select(startswith("group 3 row 1: "))) | length) > 0' out >/dev/null ||
  fail "check --json of row-key-field.bag: $(cat out)"
input="" run bag check magic.bag --any-magic --json
jq -e '.sound and .dmi == false and .magic == 1145915854' out >/dev/null || fail "check --json --any-magic: $(cat out)"

# --- what an earlier build or a commit left beside the file ------------------
# The reading commands look at nothing but the file and change nothing; a
# writable run removes what lies at the names the store writes beside it
# (the journal of an earlier build, a new file never put in place), never
# reading or applying it.
rm -f store.bag
printf 'put 1 aa\n' >script
input=script run bag run store.bag
cp store.bag store.bag.jnl
printf 'put 2 bb\n' >script2
input=script2 run bag run store.bag.jnl
cp store.bag.jnl store.bag.new
cp store.bag before
input="" run bag check --any-magic store.bag
expect_status 0 "check beside leftovers"
input="" run bag dump store.bag
expect_status 0 "dump beside leftovers"
cmp -s before store.bag && [ -e store.bag.jnl ] && [ -e store.bag.new ] ||
  fail "a reading command changed the file or what lies beside it"
printf 'get 1\nget 2\n' >script
input=script run bag run store.bag
expect_status 0 "run beside leftovers"
expect_in out "aa" "the record kept"
expect_in out "missing" "nothing of the leftovers applied"
[ ! -e store.bag.jnl ] && [ ! -e store.bag.new ] || fail "a leftover is still there"
cmp -s before store.bag || fail "the writable run changed the file"

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo ok
