# A bag file that another process holds: a "gadr bag run" left waiting at its
# input holds the file the module publishes into, and every command that
# wants it says that it is held, with what to do, in place of the system's
# text; the JSON documents of publish and collect keep the system's own code
# and words. Once the holder lets go, the file is had again.
# Usage: bag_held.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
cd "$work" || exit 1

held="held by another process (a writer, or a reader); try again when it lets go"
if [ -n "$emulator" ]; then code=32; else code=11; fi  # ERROR_SHARING_VIOLATION, EAGAIN

gadr publish 3 --dir "$(hostpath "$work/pub")" >/dev/null 2>&1 || fail "publish for the file to hold"
bag=$(hostpath "$work/pub/TRDXDMI.BAG")
cp pub/TRDXDMI.BAG copy.bag
copy=$(hostpath "$work/copy.bag")

mkfifo script
# Open both ways, so that this shell holds the script's writing end without
# waiting for a reader, and a holder started again finds it open; a holder
# keeps no writing end of its own, so that closing this one ends its script.
exec 3<>script
hold() {
  (exec 3>&-; gadr bag run "$bag" <script >holder.out 2>holder.err) &
  holder=$!
}
hold
# The holder has the file once a reader is refused it (Wine starts slowly).
# A reader that has the file for the moment the holder opens it keeps the
# holder out, which then ends: it is started again.
n=0
until gadr bag check "$bag" 2>&1 | grep -q "held by another process" || [ $n -ge 300 ]; do
  kill -0 "$holder" 2>/dev/null || hold
  sleep 0.1
  n=$((n + 1))
done

# command|the line on standard error|exit status
while IFS='|' read -r command said want_status; do
  status=0
  # shellcheck disable=SC2086 # the command is words
  gadr $command >out 2>err.raw || status=$?
  tr -d '\r' <err.raw >err
  [ "$status" = "$want_status" ] || fail "$command while held: status $status, not $want_status"
  [ "$(cat err)" = "$said" ] || fail "$command while held: $(cat err)"
done <<EOF
bag check $bag|gadr bag check: cannot open $bag: $held|2
bag dump $bag|gadr bag dump: cannot open $bag: $held|2
bag dmi $bag --json|gadr bag dmi: cannot open $bag: $held|2
bag diff $copy $bag|gadr bag diff: cannot open $bag: $held|2
bag run $bag|gadr bag run: cannot open $bag: $held|2
publish 3 --dir $(hostpath "$work/pub")|gadr publish: bag file not written: cannot open $bag: $held|1
EOF
for command in publish collect; do
  status=0
  gadr $command --dir "$(hostpath "$work/pub")" --json >out.raw 2>err || status=$?
  [ $status = 1 ] || fail "$command --json while held: status $status"
  tr -d '\r' <out.raw | jq -e --argjson code $code --arg held "$held" '
    .systemError.code == $code and (.systemError.text | length) > 0 and
    ([.problems?, .bagFile.problems?] | flatten | map(select(. != null and endswith($held))) | length) == 1' \
    >/dev/null || fail "$command --json while held: $(cat out.raw)"
done

exec 3>&-
wait "$holder" || fail "the holding run failed: $(cat holder.err)"
status=0
gadr bag check "$bag" >out 2>err || status=$?
[ $status = 0 ] || fail "bag check once the holder let go: status $status: $(cat err)"

[ $failures -eq 0 ]
