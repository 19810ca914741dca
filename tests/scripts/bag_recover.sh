#!/bin/sh
# "gadr bag recover FILE NEWFILE": on copies of a published bag file cut short,
# with a looping chain, with two records over the same bytes and with a row
# that does not decode, it writes a new file that "bag check" calls sound and
# that holds every record that read whole before, byte for byte, and nothing
# else, and leaves FILE as it was. Its exit statuses, and its refusal to write
# over whatever stands at NEWFILE.
# Usage: bag_recover.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
set -u
cd "$work"

expect_status() { [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1: $(head -3 err)"; }
expect_in() { grep -q -- "$2" "$1" || fail "$3: no '$2' on std$1: $(head -3 "$1")"; }

u32() {
  for shift in 0 8 16 24; do
    printf "\\$(printf %03o $((($1 >> shift) & 255)))"
  done
}
# Sets the u32 at byte offset $2 of file $1.
poke() { u32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }

gadr publish 0 3 --dir "$(hostpath "$work/published")" >/dev/null 2>&1 || fail "publish"
cp published/TRDXDMI.BAG base.bag
run bag dump base.bag --json
cp out base.json
# Entry M of the first block: its offset, and where the entry holds it; the
# offset of the record of key K.
entry_offset() { jq ".blocks[0].entries[$1].dataOffset" base.json; }
offset_field() { echo $((16 + 4 + 12 * $1 + 4)); }
record_offset() { jq ".records[] | select(.key == $1) | .dataOffset" base.json; }
last_end=$(jq '[.records[] | .dataOffset + .size] | max' base.json)

damage() {
  cp base.bag "$1.bag"
  case $1 in
    cut) dd if=base.bag of=cut.bag bs=1 count=$((last_end - 20)) 2>/dev/null ;;
    loop) poke loop.bag 16 16 ;;
    overlap) poke overlap.bag "$(offset_field 1)" $(($(entry_offset 0) + 1)) ;;
    # Group 5's row 1 with the key field of row 2.
    malformed) poke malformed.bag "$(record_offset 327681)" 0x00050002 ;;
  esac
}

# case;what check's text report names
while IFS=';' read -r case named; do
  damage "$case"
  cp "$case.bag" before
  run bag check "$case.bag"
  expect_status 1 "check of $case.bag"
  expect_in out "$named" "check of $case.bag"
  [ "$(tail -n 1 out)" = "not sound: 'gadr bag recover $case.bag NEWFILE' writes the records that read whole into a new file" ] ||
    fail "check of $case.bag does not end with the way out: $(tail -n 1 out)"
  run bag recover "$case.bag" "$case.new" --json
  expect_status 0 "recover $case.bag"
  cp out "$case.json"
  cmp -s before "$case.bag" || fail "recover changed $case.bag"
  run bag check "$case.new"
  expect_status 0 "check of $case.new"
  # Against the published file the new one lacks exactly the records dropped
  # and holds every other one as it was.
  run bag diff base.bag "$case.new" --json
  removed=$(jq -c '[.changes[] | select(.change == "removed") | .key] | sort' out)
  others=$(jq '[.changes[] | select(.change != "removed")] | length' out)
  dropped=$(jq -c '[.dropped[].key] | sort' "$case.json")
  [ "$removed" = "$dropped" ] && [ "$others" = 0 ] ||
    fail "$case.new: removed $removed and $others other changes, dropped $dropped"
done <<'CASES'
cut;runs past the end of the file
loop;index chain loops
overlap;overlaps record
malformed;^group 5 row 1: its key field is 0x00050002
CASES
jq -e '.dropped == [] and (.kept | length) == 19 and .chainEnd == "loops" and .chainStop == 16' loop.json >/dev/null ||
  fail "recover of loop.bag: $(cat loop.json)"
jq -e '[.dropped[].cause] == ["past-end-of-file"]' cut.json >/dev/null || fail "recover of cut.bag: $(cat cut.json)"
jq -e '[.dropped[].cause] == ["overlaps", "overlaps"]' overlap.json >/dev/null ||
  fail "recover of overlap.bag: $(cat overlap.json)"
jq -e '[.dropped[].cause] == ["malformed"]' malformed.json >/dev/null ||
  fail "recover of malformed.bag: $(cat malformed.json)"

# The text report: the new file, the counts and one line per record dropped.
run bag recover cut.bag cut-text.new
expect_status 0 "recover cut.bag as text"
[ "$(head -n 1 out)" = "cut-text.new: kept 18 records of cut.bag, dropped 1:" ] || fail "recover's report: $(head -n 1 out)"
expect_in out "^  record 0x[0-9A-F]* ([0-9]* bytes at [0-9]*) runs past the end of the file ($((last_end - 20)) bytes)$" \
  "recover's report"
run bag recover base.bag base.new
expect_status 0 "recover of a sound file"
[ "$(cat out)" = "base.new: kept 19 records of base.bag, dropped none" ] || fail "recover of a sound file: $(cat out)"

# --- what stands at NEWFILE is never written over ----------------------------
cp base.bag taken.bag
printf 'mine' >taken.new
mkdir taken.dir
for new in taken.new taken.dir taken.bag; do
  cp "$new" before 2>/dev/null || true
  run bag recover taken.bag "$new"
  expect_status 2 "recover into $new"
  [ "$(cat err)" = "gadr bag recover: $new exists: nothing is written over a file" ] || fail "recover into $new: $(cat err)"
  [ -d "$new" ] || cmp -s before "$new" || fail "recover changed $new"
done
if [ -z "$emulator" ]; then
  # A link that leads nowhere stands there too: nothing is made through it.
  ln -s nowhere.bag link.new
  run bag recover base.bag link.new
  expect_status 2 "recover into a link that leads nowhere"
  [ -L link.new ] && [ ! -e nowhere.bag ] || fail "recover wrote through a link"
fi

# --- exit status 2: nothing is made -----------------------------------------
{ u32 0x444D49CE; u32 0xFE348911; u32 20; u32 16; } >magic.bag
dd if=base.bag bs=1 skip=16 2>/dev/null >>magic.bag
{ u32 0x444D4931; u32 0xFE348911; u32 20; u32 16; } >first-block-past-end.bag
printf 'not a bag file, but long enough\n' >text.bag
# FILE;NEWFILE;what standard error says
while IFS=';' read -r file new said; do
  run bag recover "$file" "$new"
  expect_status 2 "recover $file $new"
  expect_in err "^gadr bag recover: $said" "recover $file $new"
  [ "$(wc -l <err)" = 1 ] && [ ! -s out ] || fail "recover $file $new: not one line on stderr and none on stdout"
  [ ! -e "$new" ] || fail "recover $file $new made $new"
done <<'CASES'
missing.bag;a.new;cannot open missing.bag: 
text.bag;b.new;text.bag is not a bag file: bad signature
magic.bag;c.new;magic.bag is not a DMI bag file: magic 0x444D49CE, not 0x444D4931 (--magic N or --any-magic recovers another store's)
first-block-past-end.bag;d.new;first-block-past-end.bag is not a bag file: its first index block (at 16) runs past the end of the file (16 bytes)
base.bag;no-such-directory/e.new;cannot make no-such-directory/e.new: 
CASES
run bag recover magic.bag f.new --magic 7
expect_status 2 "recover with another magic"
expect_in err "magic.bag is not a bag file of that store: magic 0x444D49CE, not 0x00000007" "recover with another magic"
# Another store's file is recovered by its magic or any, its records not as
# DMI, and the new file keeps its magic.
for option in "--magic 0x444D49CE" --any-magic; do
  rm -f other.new
  # shellcheck disable=SC2086 # the option and its value are words
  run bag recover magic.bag other.new $option
  expect_status 0 "recover magic.bag $option"
  expect_in out "kept 19 records of magic.bag, dropped none" "recover magic.bag $option"
  run bag dump other.new --json
  jq -e '.header.magic == 1145915854' out >/dev/null || fail "recover magic.bag $option: the new file's magic"
done

# Check's way out names the same store's options, and works as it says.
dd if=magic.bag of=magic-cut.bag bs=1 count=$((last_end - 20)) 2>/dev/null
for option in "--magic 0x444D49CE" --any-magic; do
  # shellcheck disable=SC2086 # the option and its value are words
  run bag check magic-cut.bag $option
  expect_status 1 "check of magic-cut.bag $option"
  [ "$(tail -n 1 out)" = "not sound: 'gadr bag recover $option magic-cut.bag NEWFILE' writes the records that read whole into a new file" ] ||
    fail "check of magic-cut.bag $option: $(tail -n 1 out)"
  rm -f other.new
  # shellcheck disable=SC2086
  run bag recover $option magic-cut.bag other.new
  expect_status 0 "recover $option magic-cut.bag"
  run bag check other.new $option
  expect_status 0 "check of other.new $option"
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo ok
