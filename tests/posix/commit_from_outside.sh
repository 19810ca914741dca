#!/bin/sh
# The commit on the Linux leg judged from outside, through the tool and
# gadr_bag_commit (which says what a writable open and a commit came to):
#   service   a service account's file stays its own, and writable by it,
#             after root's "gadr bag run" (root)
#   links     a bag file with a second hard link: both names show every
#             publication and every run of "gadr bag run"
#   no-proc   a creation touches nothing under /proc (strace), and works with
#             /proc unmounted (root, in a mount namespace of its own)
#   placing   a creation on a file system without RENAME_NOREPLACE links the
#             new file in place; without hard links either it makes the file
#             at its name and says so (strace's error injection)
#   large     a sparse 1 GiB file with a bag file's header is refused as too
#             large, none of it read (strace), under a memory limit far below
#             its size, and left as it was, not filled in
#   lock      a writer whose lock comes only once the file it opened has been
#             replaced (strace delays its flock) opens the new file, so both
#             writers' records are in it
# A part whose tools or rights are missing is skipped, and says why.
# Usage: commit_from_outside.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
gadr=$build/bin/gadr
commit=$build/bin/gadr_bag_commit
for program in "$gadr" "$commit"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Other users run the tool on files in here.
chmod 755 "$work"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() { echo "skipped: $*"; }
root=no
[ "$(id -u)" = 0 ] && root=yes
strace=no
command -v strace >/dev/null && strace=yes
service_uid=65534
as_service() { setpriv --reuid=$service_uid --regid=$service_uid --clear-groups -- "$@"; }

# records FILE KEY...: each key's data in hex, "missing" where it has none.
records() {
  f=$1
  shift
  for key in "$@"; do echo "get $key"; done | "$gadr" bag run "$f" 2>&1 | tr '\n' ' ' | sed 's/ $//'
}
hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
# beside DIR: the names in DIR, one line.
beside() { (cd "$1" && ls -A | tr '\n' ' ' | sed 's/ $//'); }
# expect WHAT GOT WANTED
expect() { [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"; }

# --- service -------------------------------------------------------------------
if [ "$root" = yes ]; then
  mkdir service
  chown $service_uid:$service_uid service
  bag=service/TRDXDMI.BAG
  out=$(as_service "$commit" "$bag" 1 service) || fail "service: the service account cannot create its file: $out"
  as_service chmod 600 "$bag"
  before=$(stat -c '%u %g %a %i' "$bag")
  printf 'put 2 %s\n' "$(hex root)" | "$gadr" bag run "$bag" >/dev/null || fail "service: root's bag run fails"
  after=$(stat -c '%u %g %a %i' "$bag")
  expect "service: owner, group and mode after root's bag run" "${after% *}" "${before% *}"
  [ "${after##* }" != "${before##* }" ] || fail "service: root's bag run did not replace the file"
  out=$(as_service "$commit" "$bag" 3 again)
  expect "service: the service account's commit after root's" "$out" "open: done
put: done
commit: done"
  expect "service: the records" "$(records "$bag" 1 2 3)" "$(hex service) $(hex root) $(hex again)"
else
  skip "service: needs root, to act as the service account"
fi

# --- links -----------------------------------------------------------------------
mkdir linked
bag=linked/TRDXDMI.BAG
LD_LIBRARY_PATH=$build/standins "$gadr" publish 0 3 --dir "$work/linked" >/dev/null 2>&1 ||
  fail "links: the first publication fails"
ln "$bag" alias.bag
printf 'del 0x00030001\ndel 0x000E0001\n' | "$gadr" bag run alias.bag >/dev/null || fail "links: bag run by the second name fails"
cmp -s "$bag" alias.bag || fail "links: the names differ after bag run by the second name"
"$gadr" bag dmi "$bag" --group 3 --quiet | grep -q 'row 1' && fail "links: the row bag run removed is still there"
LD_LIBRARY_PATH=$build/standins "$gadr" publish 0 3 --dir "$work/linked" >/dev/null 2>&1 ||
  fail "links: the second publication fails"
cmp -s "$bag" alias.bag || fail "links: the names differ after the second publication"
for group in 3 14; do
  "$gadr" bag dmi alias.bag --group $group --quiet | grep -q "^group $group, row 1" ||
    fail "links: the second name lacks group $group's row the publication wrote"
done
expect "links: the names" "$(stat -c %h "$bag") $(beside linked)" "2 TRDXDMI.BAG"

# --- no-proc ---------------------------------------------------------------------
if [ "$strace" = yes ]; then
  mkdir traced
  strace -f -o traced.log -e trace=%file "$commit" traced/TRDXDMI.BAG 1 one >traced.out ||
    fail "no-proc: the creation fails: $(cat traced.out)"
  grep -q '"/proc' traced.log && fail "no-proc: the creation looks under /proc: $(grep '"/proc' traced.log | head -1)"
else
  skip "no-proc: strace is not installed, to see what the creation opens"
fi
if [ "$root" = yes ] && unshare -m true 2>/dev/null; then
  mkdir unmounted
  out=$(unshare -m sh -c 'mount --make-rprivate / && umount -l /proc && [ ! -e /proc/self ] && exec "$0" "$1" 1 one' \
    "$commit" unmounted/TRDXDMI.BAG 2>&1)
  expect "no-proc: a creation with /proc unmounted" "$out" "open: done
put: done
commit: done"
  expect "no-proc: the record" "$(records unmounted/TRDXDMI.BAG 1)" "$(hex one)"
else
  skip "no-proc: unmounting /proc needs root and a mount namespace"
fi

# --- placing ---------------------------------------------------------------------
# The creation's renameat2 is the run's first; the commit after it renames
# over the file it holds.
if [ "$strace" = yes ]; then
  mkdir linking
  out=$(strace -o linking.log -e trace=renameat2,link -e inject=renameat2:error=EINVAL:when=1 \
    "$commit" linking/TRDXDMI.BAG 1 one 2>&1)
  expect "placing: without RENAME_NOREPLACE" "$out" "open: done
put: done
commit: done"
  grep -q '^link(".*TRDXDMI.BAG.new-[0-9a-f]*", "linking/TRDXDMI.BAG") = 0' linking.log ||
    fail "placing: the new file was not linked in place: $(cat linking.log)"
  expect "placing: the record, and nothing beside it" "$(records linking/TRDXDMI.BAG 1) $(beside linking)" \
    "$(hex one) TRDXDMI.BAG"
  mkdir neither
  out=$(strace -o neither.log -e trace=renameat2,link,openat -e inject=renameat2:error=EINVAL:when=1 \
    -e inject=link:error=EPERM "$commit" neither/TRDXDMI.BAG 1 one 2>&1)
  expect "placing: without RENAME_NOREPLACE and hard links" "$out" "open: done, in place: no-placing-without-replacing
put: done
commit: done"
  grep -q '^openat(AT_FDCWD, "neither/TRDXDMI.BAG", O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW' neither.log ||
    fail "placing: the file was not made at its name: $(grep neither neither.log)"
  expect "placing: the record, and nothing beside it" "$(records neither/TRDXDMI.BAG 1) $(beside neither)" \
    "$(hex one) TRDXDMI.BAG"
else
  skip "placing: strace is not installed, to take the file system's calls away"
fi

# --- large -----------------------------------------------------------------------
mkdir large
bag=large/TRDXDMI.BAG
"$commit" "$bag" 1 one >/dev/null || fail "large: the file cannot be made"
truncate -s 1G "$bag"
head -c 4096 "$bag" >large.head
before=$(stat -c '%s %b %Y' "$bag")
# The store would need the whole file in memory: a quarter of it is all it
# may take.
limit="prlimit --as=268435456"
if [ "$strace" = yes ]; then
  limit="strace -y -o large.log -e trace=read,pread64,readv,preadv,preadv2,mmap $limit"
else
  skip "large: strace is not installed, to see that nothing is read"
fi
status=0
out=$($limit "$commit" "$bag" 2 two 2>&1) || status=$?
expect "large: the open" "$status $out" "1 open: too-large at none: -"
if [ "$strace" = yes ] && grep -q 'TRDXDMI.BAG>' large.log; then
  fail "large: the file was read or mapped: $(grep 'TRDXDMI.BAG>' large.log | head -3)"
fi
expect "large: its size, blocks and time" "$(stat -c '%s %b %Y' "$bag")" "$before"
head -c 4096 "$bag" | cmp -s - large.head || fail "large: its header changed"
expect "large: beside it" "$(beside large)" "TRDXDMI.BAG"

# --- lock --------------------------------------------------------------------------
# The first writer holds the file while it waits for its script; the second
# opens the file and, strace delaying its flock, takes the lock only after the
# first has replaced the file, committed and ended.
if [ "$strace" = yes ]; then
  mkdir lock
  bag=lock/TRDXDMI.BAG
  "$commit" "$bag" 1 first >/dev/null || fail "lock: the file cannot be made"
  mkfifo lock.in
  ("$gadr" bag run "$bag" <lock.in >lock.first 2>&1; echo "exit $?" >>lock.first) &
  first=$!
  exec 9>lock.in
  strace -o lock.log -e trace=openat,flock -e inject=flock:delay_enter=3000000:when=1 \
    "$commit" "$bag" 3 second >lock.second 2>&1 9>&- &
  second=$!
  tries=0
  until grep -q '^flock(' lock.log 2>/dev/null || [ $tries -ge 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  printf 'put 2 %s\n' "$(hex replaced)" >&9
  exec 9>&-
  wait $first
  kill -0 $second 2>/dev/null || fail "lock: the second writer's flock was over before the first writer ended"
  wait $second
  expect "lock: the first writer" "$(cat lock.first)" "ok
exit 0"
  expect "lock: the second writer" "$(cat lock.second)" "open: done
put: done
commit: done"
  expect "lock: both writers' records" "$(records "$bag" 1 2 3)" "$(hex first) $(hex replaced) $(hex second)"
else
  skip "lock: strace is not installed, to delay a writer's lock"
fi

[ "$failures" = 0 ] || { echo "$failures checks failed"; exit 1; }
echo "every part not skipped passed"
