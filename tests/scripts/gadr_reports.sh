# What gadr's reports say: a data buffer saved and decoded again reads as the
# live snapshot did; bag diff on two published bag files that differ in one
# attribute; group 3's attribute names, the group filter and the quiet view;
# texts escaped in the text reports; both versions; a bag file that publishing
# could not write; write errors and a reader that closes the pipe early;
# progress only on a terminal; answers of bag run written in blocks. (The
# manual page has a test of its own, tests/check-manual.sh.)
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
cd "$work" || exit 1

# --- a saved data buffer decodes to the live report --------------------------
# The environment holds a value a terminal would act on.
GADR_PROBE=$(printf 'red\033[31m\ttab')
export GADR_PROBE
for index in 0 1 2; do
  run snapshot "$index" --dump-bin "$(hostpath "$work/buffer$index.bin")" --json
  [ $status -eq 0 ] || fail "snapshot $index --dump-bin: status $status: $(cat err)"
  mv out live.json
  [ "$(wc -c <"buffer$index.bin")" -eq "$(jq '.snapshots[0].calls.getDataBufLen' live.json)" ] ||
    fail "snapshot $index --dump-bin: the file is not the reported length"
  run snapshot --from-dump "$(hostpath "$work/buffer$index.bin")" --json
  [ $status -eq 0 ] || fail "snapshot --from-dump buffer$index.bin: status $status: $(cat err)"
  decoded='.snapshots[0] | {packetId, layout, header, data, problems}'
  [ "$(jq -S "$decoded" live.json)" = "$(jq -S "$decoded" out)" ] ||
    fail "snapshot $index: the saved buffer decodes to another report than the live one"
  jq -e '.snapshots[0] | .index == null and .calls == null' out >/dev/null ||
    fail "snapshot --from-dump claims a gatherer or calls"
done
# SecurityInfo has data only from the hardware-information library: with the
# stand-in's typical machine its buffer is saved and decodes again; without
# the library there is nothing to save, which is a finding, and no file is made.
export GADR_STANDINS="$build/standins" LD_LIBRARY_PATH="$build/standins"
run snapshot 3 --dump-bin "$(hostpath "$work/security.bin")" --json
unset GADR_STANDINS LD_LIBRARY_PATH
[ $status -eq 0 ] || fail "snapshot 3 --dump-bin with the stand-ins: status $status: $(cat err)"
jq -e '.snapshots[0].data | .securityFlags == 23 and .derived1 == 1 and .derived4 == 0' out >/dev/null ||
  fail "snapshot 3 with the stand-ins: $(cat out)"
[ "$(wc -c <security.bin)" -eq 34 ] || fail "snapshot 3 --dump-bin saved $(wc -c <security.bin) bytes"
run snapshot --from-dump "$(hostpath "$work/security.bin")"
grep -q '^   securityFlags  0x0017$' out || fail "snapshot --from-dump of SecurityInfo's buffer: $(cat out)"
run snapshot 3 --dump-bin "$(hostpath "$work/none.bin")"
[ $status -eq 1 ] || fail "snapshot 3 --dump-bin without data: status $status"
[ "$(cat err)" = "gadr snapshot: nothing saved in $(hostpath "$work/none.bin"): gatherer 3 (SecurityInfo) has no data (GADR_GetDataBufLen answered 0)" ] ||
  fail "snapshot 3 --dump-bin without data: $(cat err)"
[ ! -e none.bin ] || fail "snapshot 3 --dump-bin without data made a file of $(wc -c <none.bin) bytes"
grep -q '^   no data$' out || fail "snapshot 3 --dump-bin without data: no report: $(cat out)"

# The text reports agree below their first two lines (the gatherer and the
# calls, or the file and its length).
run snapshot 2 --dump-bin "$(hostpath "$work/text.bin")" --all
tail -n +3 out >live.txt
grep -q '^   GADR_PROBE=red\\x1b\[31m\\ttab$' live.txt || fail "the environment's text is not escaped: $(grep PROBE live.txt)"
! grep -q "$(printf '\033')" live.txt || fail "a raw escape character reached the text report"
run snapshot --from-dump "$(hostpath "$work/text.bin")" --all
tail -n +3 out | cmp -s live.txt - || fail "snapshot --from-dump: the text report differs from the live one"
head -n 1 out | grep -q "text.bin  Win32EnvListInfo  packet 0x10203069$" || fail "from-dump: first line $(head -n 1 out)"
# Without --all the environment list shows its count, its first four strings
# and how many more there are; the JSON document holds every one.
count=$(sed -n 's/^   stringCount  *//p' live.txt)
[ "$count" -gt 5 ] || fail "the environment holds only $count strings"
[ "$(grep -c '=' live.txt)" -eq "$count" ] || fail "snapshot --all: not $count strings: $(cat live.txt)"
for command in "snapshot 2" "snapshot --from-dump $(hostpath "$work/text.bin")" "collect --dir $(hostpath "$work/shortened")"; do
  # shellcheck disable=SC2086 # the command is words
  run $command
  sed -n '/Win32EnvListInfo/,/^$/p' out >env.txt
  [ "$(grep -c '^   [^ ]*=' env.txt)" -eq 4 ] || fail "$command: not four strings shown: $(cat env.txt)"
  # (collect's environment holds the DMIPATH that --dir set on the Linux leg.)
  here=$(sed -n 's/^   stringCount  *//p' env.txt)
  grep -q "^   \.\.\. $((here - 4)) more (--all shows every one)$" env.txt || fail "$command: no count of the rest: $(cat env.txt)"
done
run snapshot 2 --json
[ "$(jq '.snapshots[0].data.strings | length' out)" -eq "$count" ] || fail "snapshot --json: not every string"
# Each gatherer once, however often it is named; "all" names every one.
for indexes in "0 0;0" "1 0 1;1 0" "0 all;0 1 2 3" "all 2;0 1 2 3"; do
  # shellcheck disable=SC2086 # the indexes are words
  run snapshot ${indexes%%;*} --json
  [ "$(jq -r '[.snapshots[].index] | map(tostring) | join(" ")' out)" = "${indexes#*;}" ] ||
    fail "snapshot ${indexes%%;*}: gatherers $(jq -c '[.snapshots[].index]' out)"
done
# A saved buffer from standard input decodes as from its file.
status=0
cat buffer0.bin | gadr snapshot --from-dump - --json >out.raw 2>err || status=$?
[ $status -eq 0 ] || fail "snapshot --from-dump - from a pipe: status $status: $(cat err)"
tr -d '\r' <out.raw | jq -e '.dump == "-" and .snapshots[0].layout == "Win32Data"' >/dev/null ||
  fail "snapshot --from-dump -: $(cat out.raw)"

# --- bag diff: two published files that differ in one attribute ---------------
run publish --dir "$(hostpath "$work/a")"
[ $status -eq 0 ] || fail "publish into a: status $status: $(cat err)"
mkdir b
cp a/TRDXDMI.BAG b/TRDXDMI.BAG
bagA=$(hostpath "$work/a/TRDXDMI.BAG")
bagB=$(hostpath "$work/b/TRDXDMI.BAG")
# Group 3's boot device storage type (attribute 5), which publishing keeps as
# the stored row holds it, set to 2 before b is published again.
row=$(printf 'get 0x00030001\n' | gadr bag run "$bagB" | tr -d '\r')
changed=$(printf '%s' "$row" | sed 's/050000000f0000000500ffffffff00/050000000f00000005000200000000/')
[ "$changed" != "$row" ] || fail "group 3's row has no attribute 5 of -1: $row"
printf 'put 0x00030001 %s\n' "$changed" | gadr bag run "$bagB" >/dev/null || fail "bag run could not put the row"
run publish --dir "$(hostpath "$work/b")"
[ $status -eq 0 ] || fail "publish into b: status $status: $(cat err)"
run bag diff "$bagA" "$bagB"
[ $status -eq 1 ] || fail "bag diff of different files: status $status"
printf '%s\n' "changed  group 3 row 1 (key 0x00030001)" \
  "  attribute 5 boot device storage type: integer -1 (0xFFFFFFFF) -> integer 2 (0x00000002)" \
  "1 record differs" >expected
cmp -s expected out || fail "bag diff: $(cat out)"
run bag diff "$bagA" "$bagB" --json
[ $status -eq 1 ] || fail "bag diff --json of different files: status $status"
jq -e '.same == false and .problems == [] and (.changes | length) == 1 and
  (.changes[0] | .change == "changed" and .groupId == 3 and .instance == 1 and .record == "row"
   and .expiry == null and .entries == [] and .otherBytesDiffer == false
   and (.attributes | length) == 1
   and (.attributes[0] | .change == "changed" and .id == 5 and .before.value == -1 and .after.value == 2
        and .after.name == "boot device storage type"))' out >/dev/null || fail "bag diff --json: $(cat out)"
run bag diff "$bagA" "$bagA"
[ $status -eq 0 ] || fail "bag diff of a file with itself: status $status"
grep -q '^same: 19 records$' out || fail "bag diff of a file with itself: $(cat out)"

# --- bag dmi: names, the group filter, the quiet view --------------------------
run bag dmi "$bagB" --group 3
[ $status -eq 0 ] || fail "bag dmi --group 3: status $status"
[ "$(grep -c '^group ' out)" -eq 1 ] || fail "bag dmi --group 3 shows other groups"
grep -q '^    5   boot device storage type  integer         2 (0x00000002)$' out ||
  fail "bag dmi: attribute 5 without its name: $(grep '^    5 ' out)"
run bag dmi "$bagB" --json
os_version=$(jq -r '.groups[] | select(.groupId == 3) | .rows[0].attributes[] | select(.id == 3) | .value' out)
run bag dmi "$bagB" --group=3 --group 0x22 --quiet
mv out quiet
# The quiet view's values as grep and awk take them: texts unquoted.
printf '%s\n' "group 3, row 1" "    index: 1" '    name: ' "    version: $os_version" >expected
head -n 4 quiet | cmp -s expected - || fail "bag dmi --quiet: $(head -n 4 quiet)"
grep -q '^    boot device storage type: 2$' quiet || fail "bag dmi --quiet: no attribute 5"
grep -q '^    attribute 1: Trundlex$' quiet || fail "bag dmi --quiet: group 34 without its text"
! grep -q 'key\|row index\|expires\|"' quiet || fail "bag dmi --quiet shows keys, indexes, stamps or quotes"
[ "$(awk -F': ' '$1 == "    version" { print $2 }' quiet)" = "$os_version" ] || fail "bag dmi --quiet: awk finds no version"
# The same groups by the short option and as one list, in any order, the
# options bundled or shortened.
for groups in "-g 3 -g 34" "-g 34,3" "--group=0x22,3" "-g3,34" "-qg3 -g34" "--gr 3 --gro=34 --qu"; do
  # shellcheck disable=SC2086 # the options are words
  run bag dmi "$bagB" $groups -q
  cmp -s quiet out || fail "bag dmi $groups -q shows another view: $(head -n 3 out)"
done
run bag dmi "$bagB" --json
jq -e '[.groups[] | select(.groupId == 3) | .rows[0].attributes[].name] ==
  ["index", "name", "version", "primary", "boot device storage type", "boot device index",
   "boot partition index", "description"]
  and ([.groups[] | select(.groupId == 34) | .rows[0].attributes[0].name] == [null])' out >/dev/null ||
  fail "bag dmi --json: attribute names"

# --- versions --------------------------------------------------------------------
run --version
version=$(head -n 1 out | sed 's/^gadr //')
case $version in
  [0-9]*.[0-9]*.[0-9]*) ;;
  *) fail "--version: first line $(head -n 1 out)" ;;
esac
if [ -n "$emulator" ]; then
  # Read back from the DLL's version resource.
  grep -qF "GADROSYS.DLL: file version $version.0, product version $version, GADROSYS gatherer module" out ||
    fail "--version: the module's resource: $(tail -n 1 out)"
else
  # Read back from the module's version note.
  grep -qF "libgadrosys.so: version $version" out || fail "--version: $(tail -n 1 out)"
fi
run --version --json
resource=false
[ -z "$emulator" ] || resource=true
jq -e --arg v "$version" --argjson resource $resource '.tool == $v and .module.productVersion == $v
  and .module.resource == $resource
  and (if $resource then .module.fileVersion == "\($v).0" and .module.description == "GADROSYS gatherer module"
       else .module.fileVersion == null and .module.description == null end)' out >/dev/null ||
  fail "--version --json: $(cat out)"
run --version --module "$(hostpath "$work/missing.dll")"
[ $status -eq 2 ] || fail "--version with a missing module: status $status"
# A file that is not the module is said not to be, and nothing of it is
# loaded: a text, a directory, a library of another name (the host's
# communication library stand-in) and a program.
printf 'not a module\n' >notamodule
others="$work/notamodule $work $build/standins/VIREVI32.dll"
if [ -n "$emulator" ]; then others="$others $build/bin/gadr.exe"; else others="$others $tool"; fi
for other in $others; do
  run --version --module "$(hostpath "$other")"
  [ $status -eq 2 ] || fail "--version --module $other: status $status"
  grep -q "^gadr --version: $(hostpath "$other" | sed 's/\\/\\\\/g') \(is not the module: \|is a directory$\)" err ||
    fail "--version --module $other: $(cat err)"
done
if [ -n "$emulator" ]; then
  # A DLL whose version resource names another.
  run --version --module 'C:\windows\system32\kernel32.dll'
  [ $status -eq 2 ] || fail "--version --module kernel32.dll: status $status"
  grep -q 'kernel32.dll is not the module: its version resource names "' err || fail "--version of kernel32.dll: $(cat err)"
fi

# --- a bag file publishing could not write -------------------------------------
# A directory where the bag file should be stops the module as a read-only
# directory would, for root too.
mkdir -p blocked/TRDXDMI.BAG
run publish 1 --dir "$(hostpath "$work/blocked")" --json
[ $status -eq 1 ] || fail "publish into a blocked bag file: status $status"
jq -e '.bagFile as $f | (.problems | length) == 1 and (.problems[0] | startswith("bag file not written: cannot open \($f): "))' \
  out >/dev/null ||
  fail "publish --json into a blocked bag file: $(cat out)"
# A directory with a file in it at the name earlier builds wrote their new
# file under, and one at a name of the kind commits write theirs under now:
# the module cannot remove them, and they stand in no commit's way.
mkdir -p stuck/TRDXDMI.BAG.new stuck/TRDXDMI.BAG.new-000000000000 &&
  : >stuck/TRDXDMI.BAG.new/inside && : >stuck/TRDXDMI.BAG.new-000000000000/inside
run publish 3 --dir "$(hostpath "$work/stuck")"
[ $status -eq 0 ] || fail "publish beside stuck names: status $status: $(cat err)"
[ -f stuck/TRDXDMI.BAG.new/inside ] && [ -f stuck/TRDXDMI.BAG.new-000000000000/inside ] ||
  fail "publish beside stuck names removed what it could not own"
if [ -z "$emulator" ]; then
  # The setting as the tool finds it, naming a directory that is not there.
  status=0
  DMIPATH=$work/nowhere gadr publish 0 >out 2>err || status=$?
  [ $status -eq 1 ] || fail "publish with DMIPATH missing: status $status"
  grep -q "bag file $work/nowhere/TRDXDMI.BAG$" out || fail "publish names another path: $(head -n 1 out)"
  [ "$(cat err)" = "gadr publish: bag file not written: cannot create a new file beside $work/nowhere/TRDXDMI.BAG: No such file or directory; no file was made" ] ||
    fail "publish with DMIPATH missing: $(cat err)"
  # Without the setting the module puts it in the current directory, as the report says.
  mkdir here && cd here || exit 1
  status=0
  env -u DMIPATH "$tool" publish 1 >../out 2>../err || status=$?
  cd .. || exit 1
  [ $status -eq 0 ] && [ -f here/TRDXDMI.BAG ] || fail "publish without DMIPATH: status $status: $(cat err)"
  grep -q "bag file $work/here/TRDXDMI.BAG$" out || fail "publish without DMIPATH names $(head -n 1 out)"
fi

# --- output that can't be written ----------------------------------------------
# Under Wine the tool's output reaches the file or pipe itself, not through
# wine-run.sh.
direct() {
  if [ -n "$emulator" ]; then wine "$tool" "$@"; else "$tool" "$@"; fi
}
if [ -w /dev/full ]; then
  # The reason is the system's, the text report's and the JSON document's
  # alike (a JSON document goes out in one write, which fails before the end).
  for form in "gatherers" "gatherers --json" "bag dump --help"; do
    status=0
    # shellcheck disable=SC2086 # the form is words
    direct $form >/dev/full 2>err || status=$?
    [ $status -eq 2 ] || fail "$form >/dev/full: status $status"
    name=${form% --*}
    [ "$(tr -d '\r' <err)" = "gadr $name: cannot write standard output: No space left on device" ] ||
      fail "$form >/dev/full: $(cat err)"
  done
fi
# A reader that stops early (head) closes the pipe while the tool still writes:
# no error to report, and the exit status is the command's own, not a
# signal's (which `set -o pipefail` would take for a failure). The dump of one
# block of 65535 entries is far more than a pipe holds, so the tool is still
# writing when the reader goes.
printf '' | gadr bag run big.bag --entries 65535 >/dev/null || fail "bag run: the file of one large block"
{
  direct bag dump "$(hostpath "$work/big.bag")" 2>err
  echo $? >dump.status
} | head -n 1 >first
grep -q '^file ' first || fail "bag dump | head: $(cat first)"
! grep -q 'cannot write' err || fail "bag dump | head reported the closed pipe: $(cat err)"
[ "$(cat dump.status)" = 0 ] || fail "bag dump | head: exit status $(cat dump.status)"

# --- native only: progress on a terminal, answers in blocks -----------------------
if [ -z "$emulator" ]; then
  seq 1 10000 | sed 's/^/exists /' >script
  "$tool" bag run run.bag <script >/dev/null 2>err || fail "bag run of a long script"
  [ ! -s err ] || fail "bag run showed progress to a file: $(cat err)"
  "$tool" collect --dir collected >/dev/null 2>err || fail "collect: $(cat err)"
  [ ! -s err ] || fail "collect showed progress to a file: $(cat err)"
  if command -v script >/dev/null; then
    script -qec "'$tool' bag run run.bag <script >/dev/null" /dev/null >tty 2>&1
    grep -q 'gadr bag run: line 8192' tty || fail "bag run showed no progress on a terminal"
    # A run left waiting at a terminal says once, after a few seconds, that it
    # holds the file; one that never waits that long says nothing of it.
    (sleep 6; printf 'get 1\n'; sleep 6) | script -qec "'$tool' bag run idle.bag" /dev/null >tty 2>&1
    [ "$(grep -c 'idle.bag is held while this run waits for input' tty)" = 1 ] ||
      fail "bag run waiting at a terminal: $(cat tty)"
    grep -q '^missing' tty || fail "bag run waiting at a terminal did not answer: $(cat tty)"
    printf 'get 1\n' | script -qec "'$tool' bag run idle.bag" /dev/null >tty 2>&1
    ! grep -q 'is held while' tty || fail "bag run not left waiting said it was: $(cat tty)"
    script -qec "'$tool' collect --dir collected >/dev/null" /dev/null >tty 2>&1
    grep -q 'gadr collect: publishing 3' tty || fail "collect showed no progress on a terminal"
  fi
  if command -v strace >/dev/null; then
    # The leak checker of a sanitized build does not run under ptrace.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -e trace=write -o trace \
      "$tool" bag run run.bag <script >answers || fail "bag run under strace"
    [ "$(wc -l <answers)" -eq 10000 ] || fail "bag run under strace: $(wc -l <answers) answers"
    # In blocks: far fewer writes than answers (a KiB a write at the least).
    writes=$(grep -c 'write(1,' trace)
    [ "$writes" -le $(($(wc -c <answers) / 1024 + 2)) ] || fail "bag run wrote its 10000 answers in $writes writes"
  fi
fi

[ $failures -eq 0 ]
