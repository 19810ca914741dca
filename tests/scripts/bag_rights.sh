#!/bin/sh
# A commit through "gadr bag run" leaves the bag file's owner, group and
# permission bits as they were, as stat(2) reads them on the Linux side: a
# file that only its owner, or its owner and its group, may read stays so,
# whichever way the commit reaches the file. Under Wine the rights of a file
# are its Unix mode bits, and a DACL the Windows side gives a new file cannot
# carry the group's bits or the group over. Making a file of another owner
# and group takes root: exit status 77 (skipped) without.
# Usage: bag_rights.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
set -u
cd "$work"
[ "$(id -u)" = 0 ] || { echo "skipped: making a file of another owner and group takes root"; exit 77; }
user=$(getent passwd | awk -F: '$3 != 0 { print $1; exit }')
group=$(getent group | awk -F: '$3 != 0 { print $1; exit }')
[ -n "$user" ] && [ -n "$group" ] || { echo "no user or group but root's"; exit 1; }

printf 'put 1 01\n' | gadr bag run store.bag >/dev/null || { echo "FAIL: the file could not be made" >&2; exit 1; }
key=2
for owner in "root:$group" "$user:$group"; do
  for mode in 600 640 660 604; do
    chown "$owner" store.bag
    chmod "$mode" store.bag
    before=$(stat -c '%U:%G %a' store.bag)
    answers=$(printf 'put %d 0a0b\nget %d\n' "$key" "$key" | gadr bag run --batch 1 store.bag |
      tr -d '\r' | tr '\n' ' ')
    [ "$answers" = "ok 0a0b " ] || fail "$before: the commit answered $answers"
    after=$(stat -c '%U:%G %a' store.bag)
    [ "$after" = "$before" ] || fail "$before became $after"
    kept=$(printf 'get %d\n' "$key" | gadr bag run store.bag | tr -d '\r')
    [ "$kept" = 0a0b ] || fail "$before: the record put reads back as $kept"
    key=$((key + 1))
  done
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo ok
