# Sourced by the tool's script tests, with the test's two arguments: the build
# directory and the emulator that runs the Windows leg's programs (empty on the
# Linux leg). Gives gadr (runs the tool), run (runs it and keeps what it said),
# hostpath (a Linux path as the tool on this leg takes it), fail, and a
# temporary directory $work removed at exit.
build=$1
emulator=${2:-}
if [ -n "$emulator" ]; then
  tool=$build/bin/gadr.exe
else
  tool=$build/bin/gadr
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

gadr() {
  if [ -n "$emulator" ]; then
    "$emulator" "$tool" "$@"
  else
    "$tool" "$@"
  fi
}

# Runs gadr with the given arguments, standard input from $input (default
# none), in the current directory. Leaves the exit status in $status, standard
# output in out and standard error in err, without the Windows leg's carriage
# returns.
run() {
  status=0
  gadr "$@" <"${input:-/dev/null}" >out.raw 2>err.raw || status=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
}

hostpath() {
  if [ -n "$emulator" ]; then
    printf 'Z:%s' "$1" | tr '/' '\\'
  else
    printf '%s' "$1"
  fi
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Under Wine every commit writes into the bag file itself (Wine keeps rights as
# Unix mode bits, which a new file cannot be given), and gadr says so on
# standard error once a run. The tests that compare standard error take that
# line out of FILE with this; on the Linux leg it changes nothing.
drop_wine_in_place() {
  [ -n "$emulator" ] || return 0
  grep -v "was written in place, not replaced: its owner, group or rights cannot be given to a new file" "$1" \
    >"$1.kept" || true
  mv "$1.kept" "$1"
}
