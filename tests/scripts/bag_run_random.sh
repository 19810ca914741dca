#!/bin/sh
# A long random op script through "gadr bag run", in two runs on the same file
# (the second reopens and compacts what the first left): keys that recur,
# lengths from 0 to 3000 bytes, enough removals for several hundredth-removal
# compactions. awk generates the script with a fixed seed and keeps a model of
# what every op must answer; afterwards "bag check --any-magic" must find the
# file's format sound and "bag dump --json" must list exactly the records the
# model holds.
# Usage: bag_run_random.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
set -eu
cd "$work"

stop() { echo "FAIL: $*"; exit 1; }

# Writes script1, expected1, script2, expected2 and the model's final counts.
awk -v ops=2400 'BEGIN {
  srand(20240611)
  pattern = ""
  for (i = 0; i < 4096; i++) pattern = pattern sprintf("%02x", int(rand() * 256))
  removals = 0
  for (n = 1; n <= ops; n++) {
    out = n <= ops / 2 ? "1" : "2"
    if (n % 97 == 0) print "# comment line " n > ("script" out)
    if (n % 89 == 0) print "" > ("script" out)
    key = int(rand() * 150)
    k = (rand() < 0.5) ? key : sprintf("0x%x", key)
    r = rand()
    if (r < 0.45) {
      s = rand()
      len = s < 0.3 ? int(rand() * 17) : s < 0.8 ? 17 + int(rand() * 496) : 513 + int(rand() * 2488)
      data = len == 0 ? "-" : substr(pattern, 2 * int(rand() * (4096 - len)) + 1, 2 * len)
      print "put " k " " data > ("script" out)
      print "ok" > ("expected" out)
      if (key in model) removals++
      model[key] = data
    } else if (r < 0.70) {
      print "get " k > ("script" out)
      print ((key in model) ? model[key] : "missing") > ("expected" out)
    } else if (r < 0.90) {
      print "del " k > ("script" out)
      if (key in model) { print "ok" > ("expected" out); delete model[key]; removals++ }
      else print "missing" > ("expected" out)
    } else if (r < 0.98) {
      print "exists " k > ("script" out)
      print ((key in model) ? "yes" : "no") > ("expected" out)
    } else {
      print "compact" > ("script" out)
      print "ok" > ("expected" out)
    }
  }
  live = 0
  for (key in model) live++
  print live > "live"
  print removals > "removals"
}'

[ "$(cat removals)" -ge 400 ] || stop "the script makes only $(cat removals) removals"

for part in 1 2; do
  status=0
  gadr bag run store.bag <"script$part" >"out$part" 2>"err$part" || status=$?
  [ "$status" = 0 ] || { head -5 "err$part"; stop "run $part exited with $status"; }
  tr -d '\r' <"err$part" >"said$part"
  drop_wine_in_place "said$part"
  [ ! -s "said$part" ] || stop "run $part said: $(head -5 "said$part")"
  tr -d '\r' <"out$part" >"actual$part"
  cmp -s "expected$part" "actual$part" || {
    diff "expected$part" "actual$part" | head -10
    stop "run $part answered differently from the model"
  }
done

status=0
# The records are the script's bytes, not DMI rows: the file is checked as a
# bag file of any store, the format only.
gadr bag check --any-magic store.bag >check.out 2>&1 || status=$?
[ "$status" = 0 ] || { head -20 check.out; stop "check exited with $status"; }

gadr bag dump store.bag --json >dump.out 2>&1 || stop "dump --json failed"
tr -d '\r' <dump.out >dump.json
records=$(jq '.records | length' dump.json) || stop "dump --json is not one JSON document"
[ "$records" = "$(cat live)" ] || stop "dump lists $records records, the model holds $(cat live)"
if command -v python3 >/dev/null 2>&1; then
  python3 -m json.tool dump.json >/dev/null || stop "dump --json is not one JSON document"
fi
echo "ok: $(wc -l <script1) + $(wc -l <script2) lines, $(cat removals) removals, $(cat live) records left"
