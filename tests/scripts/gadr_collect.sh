# gadr collect end to end: the module loaded beside the tool, every snapshot,
# publishing into a fresh directory, one JSON document.
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }

out=$work/out
# A variable whose value needs escaping in JSON reaches the environment gatherer.
GADR_PROBE=$(printf 'a"b\\c\td')
export GADR_PROBE
gadr collect --dir "$(hostpath "$out")" --json >"$work/collect.json" 2>"$work/collect.err"
status=$?
[ $status -eq 0 ] || fail "collect exited with $status: $(cat "$work/collect.err")"
jq -e . "$work/collect.json" >/dev/null || fail "collect --json is not one JSON document"

check() {  # description, jq filter that must yield true
  jq -e "$2" "$work/collect.json" >/dev/null || fail "$1"
}
check "four gatherers in registry order" \
  '[.snapshots[].name] == ["Win32Data", "Win32WindowListInfo", "Win32EnvListInfo", "SecurityInfo"]'
check "every gatherer published" '[.publishing.gatherers[].name] == [.snapshots[].name]'
check "no buffer has problems" '[.snapshots[].problems[]] == []'
check "Win32Data decoded, its header length the reported length" \
  '.snapshots[0].layout == "Win32Data" and .snapshots[0].header.totalLength == .snapshots[0].calls.getDataBufLen
   and (.snapshots[0].data.systemDirectory | type) == "string"'
check "the environment holds the probe, escaped and read back whole" \
  '.snapshots[2].data.strings | index("GADR_PROBE=a\"b\\c\td") != null'
check "Win32Data asked for its DMI update" '.publishing.gatherers[0].updateRequest == 1024'
bag=$(jq -r .bagFile.path "$work/collect.json")
case $bag in
  "$(hostpath "$out")"*TRDXDMI.BAG) ;;
  *) fail "bag file $bag is not in the directory given" ;;
esac
[ -d "$out" ] || fail "collect did not create $out"

[ $failures -eq 0 ]
