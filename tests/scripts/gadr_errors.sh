# gadr's answers to bad usage and unusable inputs: exit status 2 and one line
# on standard error naming the problem; --help on standard output with status 0.
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }

expect() {  # status, text expected on stderr, arguments...
  want_status=$1 want_text=$2
  shift 2
  gadr "$@" >"$work/stdout" 2>"$work/stderr"
  status=$?
  [ $status -eq "$want_status" ] || fail "gadr $*: status $status, not $want_status"
  grep -qF -- "$want_text" "$work/stderr" || fail "gadr $*: stderr lacks '$want_text': $(cat "$work/stderr")"
  [ "$want_status" -eq 0 ] || [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "gadr $*: not one line on stderr"
}

printf 'not a module\n' >"$work/text.dll"
: >"$work/plain-file"
missing=$(hostpath "$work/missing.dll")
text=$(hostpath "$work/text.dll")
# The system's words for a file that is not there: the seam's (FormatMessage on
# Windows), the C library's for the tool's own file calls.
if [ -n "$emulator" ]; then
  seam_no_file="File not found"
else
  seam_no_file="No such file or directory"
fi
c_no_file="No such file or directory"
# A library that loads but is not the module: the host's communication library stand-in.
other=$build/standins/VIREVI32.dll

expect 2 "gadr: unknown command 'nope'" nope
expect 2 "gadr snapshot: unrecognized option '--bogus'" snapshot --bogus
expect 2 "gadr snapshot: no gatherer at index 4 (the module has 4)" snapshot 0 4
expect 2 "gadr snapshot: 'x' is not a gatherer index" snapshot x
expect 2 "gadr publish: option '--event' requires an argument" publish --event
expect 2 "gadr publish: 'zz' is not an event code" publish --event zz
expect 2 "gadr gatherers: cannot load module $missing: " gatherers --module "$missing"
# Each path said once: the loader's words without it, and a file that was
# never there is not said to be "as it was".
! grep -qF "$missing: $missing" "$work/stderr" || fail "the module's path said twice: $(cat "$work/stderr")"
expect 2 "; no file was made" bag run "$(hostpath "$work/nowhere/x.bag")"
! grep -q "as it was" "$work/stderr" || fail "a file never made is as it was: $(cat "$work/stderr")"
expect 2 "gadr snapshot: cannot load module $text: " snapshot --module "$text"
expect 2 "gadr gatherers: module $(hostpath "$other") lacks the export GADR_Close" gatherers --module "$(hostpath "$other")"
expect 2 "gadr collect: cannot create directory $(hostpath "$work/plain-file/out")" \
  collect --dir "$(hostpath "$work/plain-file/out")"

# Bag files that can't be shown: missing, not a bag file, another store's.
printf 'sixteen or more bytes, no signature' >"$work/text.bag"
{ printf 'XXXX\021\211\064\376\001\000\000\000\020\000\000\000'; printf '\000%.0s' $(seq 16); } >"$work/foreign.bag"
expect 2 "gadr bag dmi: cannot open $(hostpath "$work/missing.bag"): $seam_no_file" bag dmi "$(hostpath "$work/missing.bag")"
expect 2 "gadr bag dmi: $(hostpath "$work/text.bag") is not a bag file: bad signature" bag dmi "$(hostpath "$work/text.bag")"
expect 2 "gadr bag dmi: $(hostpath "$work/foreign.bag") is not a DMI bag file: magic 0x58585858, not 0x444D4931" \
  bag dmi "$(hostpath "$work/foreign.bag")" --json
expect 2 "gadr bag dmi: takes one bag file" bag dmi

# Errors that come from the system give the system's reason and name the path;
# a directory given where a file is wanted is said to be one.
mkdir -p "$work/dir"
dir=$(hostpath "$work/dir")
expect 2 "gadr snapshot: cannot create $(hostpath "$work/nowhere/x.bin"): $c_no_file" \
  snapshot 0 --dump-bin "$(hostpath "$work/nowhere/x.bin")"
expect 2 "gadr snapshot: $dir is a directory" snapshot 0 --dump-bin "$dir"
expect 2 "gadr snapshot: cannot open $missing: $c_no_file" snapshot --from-dump "$missing"
expect 2 "gadr snapshot: $dir is a directory" snapshot --from-dump "$dir"
for command in "bag dump" "bag check" "bag dmi"; do
  # shellcheck disable=SC2086 # the command is two words
  expect 2 "gadr $command: $dir is a directory" $command "$dir"
done
expect 2 "gadr bag diff: $dir is a directory" bag diff "$dir" "$dir"
[ ! -e "$work/nowhere" ] || fail "a failed --dump-bin made a directory"
# The module that is no module: the loader's message without its inserts.
gadr gatherers --module "$text" >"$work/stdout" 2>"$work/stderr"
! grep -q '%[0-9]' "$work/stderr" || fail "the loader's message keeps its inserts: $(cat "$work/stderr")"
if [ -n "$emulator" ]; then
  # A drive that is not there is a path the system cannot find, not a long name.
  expect 2 "gadr publish: cannot create directory Q:\\nodrive: " publish 0 --dir 'Q:\nodrive'
  tr -d '\r' <"$work/stderr" | grep -qE 'Q:\\nodrive: (File|Path) not found$' || fail "a drive that is not there: $(cat "$work/stderr")"
else
  # A directory where the module may not create the bag file: the tool gives
  # the module's reason, the system's refusal in it. Root may write anywhere, so root tries it as nobody,
  # with a copy of the tool and the module in the work directory: the build
  # tree may lie where nobody cannot reach (under a home directory of mode
  # 0700), the work directory is made searchable (unless the directory that
  # holds it is not: then the case is skipped and says why).
  mkdir -p "$work/readonly"
  chmod 555 "$work/readonly"
  as_user="" runner=$tool
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    chmod 755 "$work"
    mkdir "$work/as-nobody"
    cp "$tool" "$build/bin/libgadrosys.so" "$work/as-nobody/"
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    runner=$work/as-nobody/gadr
    if ! $as_user test -x "$runner"; then
      echo "skipped: publish into a directory not writable, as nobody: nobody cannot reach $work"
      as_user="" runner=""
    fi
  fi
  if [ -n "$runner" ] && { [ "$(id -u)" != 0 ] || [ -n "$as_user" ]; }; then
    status=0
    $as_user "$runner" publish 0 --dir "$work/readonly" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ $status -eq 1 ] || fail "publish into a directory not writable: status $status"
    [ "$(cat "$work/stderr")" = "gadr publish: bag file not written: cannot create a new file beside $work/readonly/TRDXDMI.BAG: Permission denied; no file was made" ] ||
      fail "publish into a directory not writable: $(cat "$work/stderr")"
    [ -z "$(ls -A "$work/readonly")" ] || fail "publish into a directory not writable left $(ls -A "$work/readonly")"
  fi
fi

# A module named without a directory is the file of that name in the current
# directory, as a shell user means it, not one the system's loader finds on its
# search path or beside the program.
if [ -n "$emulator" ]; then bare=GADROSYS.DLL here="$(hostpath "$work/here")\\"; else bare=libgadrosys.so here=./; fi
mkdir -p "$work/here"
for command in gatherers --version; do
  status=0
  (cd "$work/here" && LD_LIBRARY_PATH="$build/bin" gadr $command --module "$bare" >"$work/stdout" 2>"$work/stderr") ||
    status=$?
  [ $status -eq 2 ] || fail "$command --module $bare elsewhere: status $status"
  grep -qF "$here$bare" "$work/stderr" || fail "$command --module $bare elsewhere: $(cat "$work/stderr")"
  status=0
  (cd "$build/bin" && gadr $command --module "$bare" >"$work/stdout" 2>"$work/stderr") || status=$?
  [ $status -eq 0 ] || fail "$command --module $bare beside it: status $status: $(cat "$work/stderr")"
done

# The module finds the host's libraries beside itself or on the library search
# path, never relative to the current directory: a hardware library planted
# there is not loaded (SecurityInfo has no data, and the plant logs no call),
# though the same library on the search path is.
if [ -z "$emulator" ]; then
  mkdir -p "$work/planted"
  cp "$build/standins/DARORA32.DLL" "$work/planted/"
  for search in "" "$work/planted"; do
    rm -f "$work/planted.log"
    (cd "$work/planted" && DARORA32_LOG="$work/planted.log" LD_LIBRARY_PATH="$search" "$tool" snapshot 3 --json \
      >"$work/stdout" 2>"$work/stderr")
    if [ -z "$search" ]; then
      jq -e '.snapshots[0].calls.getDataBufLen == 0' "$work/stdout" >/dev/null ||
        fail "a hardware library in the current directory was loaded: $(cat "$work/stdout")"
      [ ! -e "$work/planted.log" ] || fail "a hardware library in the current directory was called"
    else
      [ -s "$work/planted.log" ] || fail "the planted library is not loaded from the search path either"
    fi
  done
fi

for command in gatherers snapshot publish collect "bag dmi"; do
  # shellcheck disable=SC2086 # "bag dmi" is two words
  gadr $command --help >"$work/stdout" 2>"$work/stderr"
  status=$?
  [ $status -eq 0 ] || fail "gadr $command --help: status $status"
  head -n 1 "$work/stdout" | grep -q "^usage: gadr $command" || fail "gadr $command --help: no usage line"
done

[ $failures -eq 0 ]
