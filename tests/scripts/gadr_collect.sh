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

# The DMI view it ends with: Win32Data's operating-system row in group 3, and
# the group's row index chaining row key 1 to that row.
check "group 3's row 1 is sound and never expires" \
  '.bagFile.problems == [] and
   (.bagFile.groups[] | select(.groupId == 3) | .rows[] | select(.instance == 1)
    | .problems == [] and .expiry.state == "never")'
check "group 3's row 1: attribute 1 the integer 1, attribute 3 a display string" \
  '.bagFile.groups[] | select(.groupId == 3) | .rows[] | select(.instance == 1) | .attributes
   | (map(select(.id == 1))[0] | .type == "integer" and .value == 1)
     and (map(select(.id == 3))[0] | .type == "display string" and (.value | type) == "string")'
check "group 3's index chains row key 1 to instance 1" \
  '.bagFile.groups[] | select(.groupId == 3) | .index
   | .chain == [{"rowKey": 1, "instance": 1, "nextRowKey": 65535, "prevRowKey": 65535}] and .chainEnd == "end"
     and .problems == []'

# gadr bag dmi reads the same file to the same view, and its text shows the row.
gadr bag dmi "$bag" --json >"$work/dmi.json" 2>"$work/dmi.err" || fail "bag dmi --json: $(cat "$work/dmi.err")"
jq -e --slurpfile view "$work/dmi.json" '.bagFile.groups == $view[0].groups' "$work/collect.json" >/dev/null ||
  fail "bag dmi --json shows other groups than collect"
gadr bag dmi "$bag" >"$work/dmi.txt" 2>"$work/dmi.err" || fail "bag dmi: $(cat "$work/dmi.err")"
tr -d '\r' <"$work/dmi.txt" | grep -q '^  row 1  key 0x00030001  [0-9]* bytes  expires never  8 attributes$' ||
  fail "bag dmi text lacks group 3's row: $(head -5 "$work/dmi.txt")"

[ $failures -eq 0 ]
