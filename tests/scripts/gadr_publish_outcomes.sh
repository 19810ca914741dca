# What the module said became of its publications, as gadr publish and gadr
# collect tell it: exit status 1 and "bag file not written: " with the
# module's reason for a file too large for the store and for a full disk; a
# publication that reached the file exits 0, and one written into the file
# itself says so and why (a directory the user may not create files in, as
# nobody, where gadr bag run says it too; a bag file that is a mount point).
# The file keeps its records whenever one was not written.
# Usage: gadr_publish_outcomes.sh BUILD_DIR [EMULATOR]
. "$(dirname "$0")/lib/tool.sh"
command -v jq >/dev/null || { echo "jq is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }
cd "$work" || exit 1
chmod 755 "$work"

# Takes the record of KEY out of the bag file FILE.
remove_record() {
  printf 'del %s\n' "$2" | gadr bag run "$(hostpath "$1")" >/dev/null 2>&1 || fail "del $2 in $1"
}

# A publication that reaches the file: exit 0, nothing said, "written" for
# every gatherer.
run publish --dir "$(hostpath "$work/plain")" --json
[ $status -eq 0 ] || fail "publish: status $status: $(cat err)"
if [ -n "$emulator" ]; then
  # Wine keeps rights as Unix mode bits, which a new file cannot be given:
  # there every commit writes into the file itself, and says so.
  grep -q "was written in place, not replaced: its owner, group or rights cannot be given to a new file" err ||
    fail "publish under Wine: $(cat err)"
  jq -e '[.gatherers[].bagFile.outcome] | all(. == "written" or . == "in place")' out >/dev/null ||
    fail "publish --json: $(cat out)"
else
  [ ! -s err ] || fail "publish said: $(cat err)"
  jq -e '[.gatherers[].bagFile.outcome] == ["written", "written", "written", "written"] and .problems == []' out \
    >/dev/null || fail "publish --json: $(cat out)"
fi

# Larger than the largest bag file the store holds: not read, not written.
mkdir large && truncate -s 70M large/TRDXDMI.BAG
for command in publish collect; do
  run $command --dir "$(hostpath "$work/large")" --json
  [ $status -eq 1 ] || fail "$command onto a file too large: status $status"
  grep -q "^gadr $command: bag file not written: .*TRDXDMI.BAG is larger than the largest bag file the store holds" err ||
    fail "$command onto a file too large: $(cat err)"
done
[ "$(stat -c %s large/TRDXDMI.BAG)" = $((70 << 20)) ] || fail "the file too large was changed"

# A full disk: a file system of 64 KiB, filled. A new bag file finds no room
# on either leg; on the Linux leg a commit's new file finds none either (under
# Wine a commit writes into the file itself, which grows within the space it
# has).
if [ "$(id -u)" = 0 ] && mkdir full && mount -t tmpfs -o size=64k tmpfs full 2>/dev/null; then
  if [ -z "$emulator" ]; then
    run publish --dir "$(hostpath "$work/full")"
    # Rows of both publishing gatherers gone, so that the next publication
    # must write them.
    for key in 0x00030001 0x000E0001 0x00100001; do remove_record "$work/full/TRDXDMI.BAG" $key; done
    cp full/TRDXDMI.BAG cut.bag
  fi
  dd if=/dev/zero of=full/filler bs=1k count=200 2>/dev/null
  run publish --dir "$(hostpath "$work/full")" --json
  [ $status -eq 1 ] || fail "publish onto a full disk: status $status"
  jq -e '(.problems | length) >= 1 and (.problems[0] | startswith("bag file not written: ")) and
         .systemError.code != null' out >/dev/null || fail "publish --json onto a full disk: $(cat out)"
  if [ -z "$emulator" ]; then
    cmp -s full/TRDXDMI.BAG cut.bag || fail "a publication onto a full disk changed the file"
    [ "$(ls full)" = "$(printf 'TRDXDMI.BAG\nfiller')" ] || fail "left beside the file on a full disk: $(ls full)"
  else
    [ "$(ls full)" = filler ] || fail "left on a full disk: $(ls full)"
  fi
  umount full
else
  echo "skipped: a full disk takes root and a tmpfs mount"
fi

# In place: a bag file that is a mount point (Linux: a bind mount of a file).
if [ -z "$emulator" ] && [ "$(id -u)" = 0 ] && mkdir bound && gadr publish --dir "$work/bound" >/dev/null 2>&1 &&
  cp bound/TRDXDMI.BAG outside.bag && mount --bind outside.bag bound/TRDXDMI.BAG 2>/dev/null; then
  remove_record "$work/bound/TRDXDMI.BAG" 0x00030001
  run publish 0 --dir "$work/bound"
  [ $status -eq 0 ] || fail "publish onto a mount point: status $status: $(cat err)"
  grep -q "^gadr publish: $work/bound/TRDXDMI.BAG was written in place, not replaced: it is a mount point" err ||
    fail "publish onto a mount point: $(cat err)"
  umount bound/TRDXDMI.BAG
  [ "$(printf 'exists 0x00030001\n' | gadr bag run outside.bag)" = yes ] || fail "the mounted file did not get the row"
else
  [ -n "$emulator" ] || echo "skipped: a bag file that is a mount point takes root and a bind mount"
fi

# In place: a user who may write the bag file but not create a file beside it.
if [ -z "$emulator" ] && [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  mkdir -p service/bin
  cp "$tool" "$build/bin/libgadrosys.so" service/bin/
  gadr publish --dir "$work/service/dmi" >/dev/null 2>&1
  remove_record "$work/service/dmi/TRDXDMI.BAG" 0x00030001
  chown 65534 service/dmi/TRDXDMI.BAG
  chmod 755 service service/dmi
  as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
  if $as_nobody test -x service/bin/gadr; then
    status=0
    $as_nobody service/bin/gadr publish 0 --dir "$work/service/dmi" >out 2>err || status=$?
    [ $status -eq 0 ] || fail "publish as a user who may not create files: status $status: $(cat err)"
    grep -q "^gadr publish: $work/service/dmi/TRDXDMI.BAG was written in place, not replaced: its directory takes no new file: Permission denied$" err ||
      fail "publish as a user who may not create files: $(cat err)"
    grep -q "in place$" out || fail "the table does not say in place: $(cat out)"
    [ "$(stat -c %U service/dmi/TRDXDMI.BAG)" = nobody ] || fail "the file changed owner"
    # gadr bag run says it once a run, however many batches it commits.
    printf 'put 5 01\nput 6 02\n' | $as_nobody service/bin/gadr bag run "$work/service/dmi/TRDXDMI.BAG" --batch 1 \
      >out 2>err || fail "bag run as a user who may not create files: $(cat err)"
    [ "$(cat err)" = "gadr bag run: $work/service/dmi/TRDXDMI.BAG was written in place, not replaced: its directory takes no new file: Permission denied" ] ||
      fail "bag run written in place: $(cat err)"
  else
    echo "skipped: publish as nobody: nobody cannot reach $work"
  fi
fi

[ $failures -eq 0 ]
