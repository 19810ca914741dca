# gadr's command lines as its users type them: each row of the table runs the
# tool and names the exit status, the stream that must carry the answer and
# how its first line begins; every form of --json gives one JSON document. An answer of status 2 is one line on standard
# error and nothing on standard output; one of status 0 leaves standard error
# empty. Then every help text, asked for in both forms, in an empty directory
# that must stay empty.
. "$(dirname "$0")/lib/tool.sh"

W=$(hostpath "$work")
if [ -n "$emulator" ]; then
  module=$(hostpath "$build/bin/GADROSYS.DLL")
else
  module=$build/bin/libgadrosys.so
fi
if [ -n "$emulator" ]; then sep='\'; else sep=/; fi
mkdir -p "$work/blocked/TRDXDMI.BAG" "$work/empty"
printf 'not a bag file, but long enough\n' >"$work/text.bag"
printf 'short' >"$work/short.bin"

# status;stream;first line begins with;arguments (@W@ the work directory, @M@
# the module, @S@ the path separator)[;one line of standard input]
table() {
  cat <<'TABLE'
0;out;usage: gadr COMMAND [ARGS...];--help
0;out;usage: gadr COMMAND [ARGS...];-h
2;err;gadr: needs a command (see 'gadr --help');
2;err;gadr: unknown command 'bogus' (see 'gadr --help');bogus
2;err;gadr: unrecognized option '--bogus' (see 'gadr --help');--bogus
2;err;gadr: needs a command (see 'gadr --help');--json
2;err;gadr: option '--help' doesn't allow an argument (see 'gadr --help');--help=x
2;err;gadr: option '--module' requires an argument (see 'gadr --help');--module
2;err;gadr: option '--d' is ambiguous;--d x publish
0;out;index  name  ;--mod=@M@ gatherers
0;out;usage: gadr COMMAND [ARGS...];help
0;out;usage: gadr bag dump FILE [--json];help bag dump
0;out;usage: gadr bag SUBCOMMAND;help bag
2;err;gadr help: no command 'bag nope' (see 'gadr help --help');help bag nope
0;out;gadr 1.;--vers
2;err;gadr bag dmi: invalid option -- 'x' (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag -qx
2;err;gadr bag dmi: option requires an argument -- 'g' (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag -qg
2;err;gadr snapshot: --dump-bin takes a file, not -: the report goes to standard output (see 'gadr snapshot --help');snapshot 0 --dump-bin -
0;out;gadr 1.;--version
0;out;gadr 1.;-V
0;out;gadr 1.;--version --module=@M@
0;out;gadr 1.;--module @M@ -V
0;out;index  name  ;--module=@M@ gatherers
2;err;gadr bag: unrecognized option '--frob' (see 'gadr bag --help');bag --frob dump x
0;out;{;--version --json
2;err;gadr --version: @W@ is a directory;--version --json --module @W@
2;err;gadr --version: @W@@S@text.bag is not the module: ;--version --json --module=@W@@S@text.bag
2;err;gadr --version: takes no operands (see 'gadr --version --help');--version extra
2;err;gadr bag: needs a subcommand: dump, check, run, dmi, diff or recover (see 'gadr bag --help');bag
2;err;gadr bag: unknown subcommand 'foo' (see 'gadr bag --help');bag foo
2;err;gadr bag dump: takes one bag file (see 'gadr bag dump --help');bag dump
2;err;gadr bag dump: unrecognized option '--frob' (see 'gadr bag dump --help');bag dump x --frob
2;err;gadr bag check: takes one bag file (see 'gadr bag check --help');bag check a b
2;err;gadr bag check: @W@@S@text.bag is not a bag file: bad signature;bag check @W@@S@text.bag --json
2;err;gadr bag check: --magic and --any-magic exclude each other (see 'gadr bag check --help');bag check @W@@S@text.bag --magic 1 --any-magic
2;err;gadr bag check: 'x' is not a magic number (0 to 4294967295) (see 'gadr bag check --help');bag check @W@@S@text.bag --magic x
2;err;gadr bag dump: cannot open --help: ;bag dump -- --help
2;err;gadr bag run: takes one bag file (see 'gadr bag run --help');bag run
2;err;gadr bag run: --entries 0 is out of range (1 to 65535) (see 'gadr bag run --help');bag run @W@@S@r.bag --entries 0
2;err;gadr bag run: 'x' is not a number for --max-size (0 to 4294967295) (see 'gadr bag run --help');bag run @W@@S@r.bag --max-size=x
2;err;gadr bag run: --max-size 99999999999 is out of range (0 to 4294967295) (see 'gadr bag run --help');bag run @W@@S@r.bag --max-size 99999999999
0;out;ok;bag run @W@@S@r.bag;put 1 00
1;err;gadr bag run: line 1: put 0xFFFFFFFF failed: key 0xFFFFFFFF is reserved by the bag file;bag run @W@@S@r.bag;put 0xFFFFFFFF 00
2;err;gadr bag run: --max-size 259 is below the 260 bytes of a new file of 20 entries per block (see 'gadr bag run --help');bag run @W@@S@m.bag --max-size 259;put 2 00
1;err;gadr bag run: line 1: put 2 failed: no room: the file may not grow past --max-size 260;bag run @W@@S@m.bag --max-size 260;put 2 00
1;out;fail;bag run @W@@S@m.bag --max-size 260;put 2 00
2;err;gadr bag run: --batch 0 is out of range (1 to 4294967295) (see 'gadr bag run --help');bag run @W@@S@r.bag --batch 0
2;err;gadr bag run: line 1: unknown op 'frob';bag run @W@@S@r.bag;frob 1
2;err;gadr bag dmi: 'x' is not a group id (0 to 65535) (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag --group x
2;err;gadr bag dmi: --quiet is for the text report, not --json (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag -q --json
2;err;gadr bag diff: takes two bag files (see 'gadr bag diff --help');bag diff @W@@S@p.bag
2;err;gadr bag recover: takes a bag file and the name of the new file (see 'gadr bag recover --help');bag recover @W@@S@p.bag
2;err;gadr bag recover: --magic and --any-magic exclude each other (see 'gadr bag recover --help');bag recover @W@@S@p.bag @W@@S@q.bag --magic 1 --any-magic
2;err;gadr bag recover: @W@@S@text.bag is not a bag file: bad signature;bag recover @W@@S@text.bag @W@@S@q.bag
2;err;gadr gatherers: option '--json' doesn't allow an argument (see 'gadr gatherers --help');gatherers --json=yes
2;err;gadr snapshot: --dump-bin saves one gatherer's buffer: name one INDEX (see 'gadr snapshot --help');snapshot --dump-bin @W@@S@d.bin
1;err;gadr snapshot: nothing saved in @W@@S@none.bin: gatherer 3 (SecurityInfo) has no data (GADR_GetDataBufLen answered 0);snapshot 3 --dump-bin @W@@S@none.bin
2;err;gadr snapshot: option '--dump-bin' is given more than once (see 'gadr snapshot --help');snapshot 0 --dump-bin @W@@S@a.bin --dump-bin=@W@@S@b.bin
2;err;gadr snapshot: gatherer index 70000 is out of range (0 to 65535, or all) (see 'gadr snapshot --help');snapshot 70000
2;err;gadr snapshot: 'x1' is not a gatherer index (0 to 65535, or all) (see 'gadr snapshot --help');snapshot x1
2;err;gadr publish: event code 99999999999 is out of range (0 to 4294967295) (see 'gadr publish --help');publish --event 99999999999
2;err;gadr publish: '-1' is not an event code (0 to 4294967295) (see 'gadr publish --help');publish --event=-1
2;err;gadr bag dmi: group id 0x10000 is out of range (0 to 65535) (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag --group 0x10000
2;err;gadr bag dmi: group id 70000 is out of range (0 to 65535) (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag -g 3,70000
2;err;gadr bag dmi: '' is not a group id (0 to 65535) (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag --group=3,
2;err;gadr bag dmi: 'x' is not a group id (0 to 65535) (see 'gadr bag dmi --help');bag dmi @W@@S@p.bag -gx
2;err;gadr snapshot: --from-dump takes no gatherer index, --module or --dump-bin (see 'gadr snapshot --help');snapshot 0 --from-dump @W@@S@d.bin
2;err;gadr snapshot: @W@@S@short.bin holds 5 bytes, too few;snapshot --from-dump=@W@@S@short.bin
1;out;@W@@S@text.bag  unknown layout  packet 0x;snapshot --from-dump=@W@@S@text.bag
2;err;gadr snapshot: cannot open @W@@S@missing.bin;snapshot --from-dump @W@@S@missing.bin
0;out;index  name  ;gatherers --module=@M@
0;out;{;gatherers --json
0;out;event 1, DMI refresh not flagged, bag file @W@@S@pub@S@TRDXDMI.BAG;publish 1 --dir=@W@@S@pub
0;out;{;publish 1 --dir @W@@S@pub --json
1;err;gadr publish: bag file not written: cannot open @W@@S@blocked@S@TRDXDMI.BAG: ;publish 0 --dir @W@@S@blocked
1;err;gadr collect: bag file not written: cannot open @W@@S@blocked@S@TRDXDMI.BAG: ;collect --dir @W@@S@blocked
0;out;sound: 1 index block, 0 records in 0 DMI groups;bag check @W@@S@pub@S@TRDXDMI.BAG
0;out;{;bag check --json @W@@S@pub@S@TRDXDMI.BAG
0;out;{;--json bag check @W@@S@pub@S@TRDXDMI.BAG
0;out;{;bag --json check @W@@S@pub@S@TRDXDMI.BAG
0;out;same: 0 records;bag diff @W@@S@pub@S@TRDXDMI.BAG @W@@S@pub@S@TRDXDMI.BAG
0;out;0  Win32Data  packet 0x10203067;snapshot 0 --dump-bin @W@@S@d0.bin
0;out;{;snapshot --json
0;out;{;snapshot 2 --raw --json
0;out;{;snapshot --from-dump @W@@S@d0.bin --json --raw
0;out;{;collect --dir @W@@S@coll --json
0;out;{;bag dump @W@@S@pub@S@TRDXDMI.BAG --json
0;out;{;bag dmi @W@@S@pub@S@TRDXDMI.BAG --json
0;out;{;bag diff @W@@S@pub@S@TRDXDMI.BAG @W@@S@pub@S@TRDXDMI.BAG --json
2;err;gadr bag diff: cannot open @W@@S@missing.bag: ;bag diff @W@@S@pub@S@TRDXDMI.BAG @W@@S@missing.bag
0;out;@W@@S@rec.bag: kept 0 records of @W@@S@pub@S@TRDXDMI.BAG, dropped none;bag recover @W@@S@pub@S@TRDXDMI.BAG @W@@S@rec.bag
2;err;gadr bag recover: @W@@S@rec.bag exists: nothing is written over a file;bag recover @W@@S@pub@S@TRDXDMI.BAG @W@@S@rec.bag
0;out;{;bag recover @W@@S@pub@S@TRDXDMI.BAG @W@@S@rec-json.bag --json
TABLE
}

substitute() {
  printf '%s' "$1" | sed -e "s|@W@|$(printf '%s' "$W" | sed 's/[\\|&]/\\&/g')|g" \
    -e "s|@M@|$(printf '%s' "$module" | sed 's/[\\|&]/\\&/g')|g" -e "s|@S@|$(printf '%s' "$sep" | sed 's/[\\|&]/\\&/g')|g"
}

table | {
while IFS=';' read -r want_status stream want_first args input; do
  want_first=$(substitute "$want_first")
  args=$(substitute "$args")
  set -f
  # shellcheck disable=SC2086 # the arguments are words
  set -- $args
  set +f
  if [ -n "$input" ]; then printf '%s\n' "$input"; fi >"$work/in"
  gadr "$@" <"$work/in" >"$work/out.raw" 2>"$work/err.raw"
  status=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
  drop_wine_in_place "$work/err"
  first=$(head -n 1 "$work/$stream")
  what="gadr $args"
  [ "$status" -eq "$want_status" ] || fail "$what: status $status, not $want_status"
  case $first in
    "$want_first"*) ;;
    *) fail "$what: std$stream begins '$first', not '$want_first'" ;;
  esac
  if [ "$want_status" -eq 2 ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line on stderr: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: stdout not empty"
  elif [ "$want_status" -eq 0 ]; then
    [ ! -s "$work/err" ] || fail "$what: stderr not empty: $(cat "$work/err")"
  fi
  if [ "$stream" = out ] && [ "$want_first" = "{" ]; then
    jq -e . "$work/out" >/dev/null || fail "$what: not one JSON document"
  fi
done
# The failures counted in this subshell reach the parent through its status.
[ "$failures" -eq 0 ]
} || failures=$((failures + 1))

# Every help text, in both forms, touches no file: not even the bag file a
# subcommand names.
cd "$work/empty" || exit 1
for command in gatherers snapshot publish collect bag "bag dump" "bag check" "bag run" "bag dmi" "bag diff" \
    "bag recover" --version; do
  for form in --help -h; do
    for operand in "" x.bag; do
      # shellcheck disable=SC2086 # the command may be two words
      gadr $command $operand $form </dev/null >"$work/help.out" 2>"$work/help.err"
      status=$?
      what="gadr $command $operand $form"
      [ $status -eq 0 ] || fail "$what: status $status"
      head -n 1 "$work/help.out" | grep -q "^usage: gadr $command" || fail "$what: no usage line"
      [ ! -s "$work/help.err" ] || fail "$what: stderr not empty"
      [ -z "$(ls -A)" ] || fail "$what: left $(ls -A)"
    done
  done
done
# A file named like the option does not turn the help into a dump.
printf 'x' >./--help
gadr bag dump --help >"$work/help.out" 2>&1 || fail "bag dump --help beside a file --help: status $?"
head -n 1 "$work/help.out" | grep -q "^usage: gadr bag dump" || fail "bag dump --help beside a file --help: no usage"

[ $failures -eq 0 ]
