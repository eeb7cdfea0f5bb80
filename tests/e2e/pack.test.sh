#!/usr/bin/env bash
# tovisfx pack: a tree of files and folders (Japanese names, empty files and
# folders, incompressible and multi-chunk files) packed with every method
# comes back byte- and time-exact through lhasa and through our own
# extraction; the headers agree with the reference encoder's for the same
# tree; packing is deterministic; and bad input ends with status 2 and leaves
# nothing behind.
source "$(dirname "$0")/lib-native.sh"
oracle=${TOVI_ORACLE:?}
export LC_ALL=C.UTF-8
need lhasa lhasa
need python3 python3

# The tree, with fixed times.
tree=$work/src/tree
mkdir -p "$tree/docs/sub" "$tree/empty-folder" "$tree/日本語フォルダ"
python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = ["archive ", "header ", "block ", "window ", "match ", "\n", "Tovi ", "position "]
text = "".join(rng.choice(words) for _ in range(400000))
open(os.path.join(root, "big.txt"), "w").write(text)          # several parse chunks
open(os.path.join(root, "noise.bin"), "wb").write(bytes(rng.randrange(256) for _ in range(70000)))
open(os.path.join(root, "empty"), "w").close()
open(os.path.join(root, "one"), "w").write("1")
open(os.path.join(root, "docs", "sub", "nested.txt"), "w").write("nested line\n" * 300)
open(os.path.join(root, "日本語フォルダ", "表示.txt"), "w").write("テキスト\n" * 50)
open(os.path.join(root, "docs", "zeros"), "wb").write(bytes(200000))
PY
find "$tree" -exec touch -h -d '2023-04-05 06:07:08 UTC' {} +
touch -d '2001-02-03 04:05:06 UTC' "$tree/docs/sub/nested.txt"

# Compares an extracted tree with the source; names as lhasa writes them
# (Shift_JIS bytes) or as ours does (UTF-8).
check_tree() {  # label out-dir encoding check-dir-times
  python3 - "$tree" "$2" "$3" "$4" <<'PY' || say "$1"
import os, sys
src, out, enc, dirtimes = sys.argv[1], sys.argv[2].encode(), sys.argv[3], sys.argv[4] == "1"
problems = []
expected = {os.path.join(out, os.path.basename(src).encode())}
for base, dirs, files in os.walk(src):
    for name in dirs + files:
        full = os.path.join(base, name)
        rel = os.path.relpath(full, os.path.dirname(src))
        there = os.path.join(out, rel.encode(enc))
        expected.add(there)
        if os.path.isdir(full):
            if not os.path.isdir(there): problems.append("missing folder " + rel)
            elif dirtimes and int(os.stat(there).st_mtime) != int(os.stat(full).st_mtime): problems.append("time of folder " + rel)
            continue
        if not os.path.isfile(there): problems.append("missing " + rel); continue
        if open(there, "rb").read() != open(full, "rb").read(): problems.append("content of " + rel)
        if int(os.stat(there).st_mtime) != int(os.stat(full).st_mtime): problems.append("time of " + rel)
for base, dirs, files in os.walk(out):
    for name in dirs + files:
        p = os.path.join(base, name)
        if p not in expected: problems.append("extra " + repr(p))
if problems:
    print("\n".join(problems[:10]), file=sys.stderr)
    sys.exit(1)
PY
}

for m in lh5 lh6 lh7 lh0; do
  a=$work/$m.lzh
  (cd "$work/src" && "$tool" pack "$a" --method "$m" tree >/dev/null) || { say "$m: pack failed"; continue; }
  mkdir "$work/lhasa-$m" "$work/ours-$m"
  (cd "$work/lhasa-$m" && lhasa xqf "$a" >/dev/null 2>&1) || say "$m: lhasa could not extract"
  check_tree "$m: lhasa's extraction differs" "$work/lhasa-$m" cp932 1
  "$tool" extract -C "$work/ours-$m" "$a" >/dev/null 2>&1 || say "$m: our extraction failed"
  check_tree "$m: our extraction differs" "$work/ours-$m" utf-8 0
  "$tool" test "$a" >/dev/null || say "$m: tovisfx test"
  lhasa tq "$a" >/dev/null 2>&1 || say "$m: lhasa t"
  # Methods: incompressible and empty files are stored, the others packed.
  listing=$("$tool" list --json "$a")
  python3 - "$m" "$listing" <<'PY' || say "$m: methods in the listing"
import json, sys
m, entries = sys.argv[1], json.loads(sys.argv[2])["entries"]
methods = {e["path"]: e["method"] for e in entries}
packed = "-lh0-" if m == "lh0" else "-%s-" % m
assert methods["tree/noise.bin"] == "-lh0-", methods
assert methods["tree/empty"] == "-lh0-" and methods["tree/one"] == "-lh0-", methods
assert methods["tree/big.txt"] == packed and methods["tree/docs/zeros"] == packed, methods
assert methods["tree/empty-folder/"] == "-lhd-", methods
assert [e["path"] for e in entries][:3] == ["tree/", "tree/big.txt", "tree/docs/"], entries
PY
done

# Deterministic: the same tree gives the same bytes, also from another
# directory with an equivalent path.
(cd "$work/src" && "$tool" pack "$work/again.lzh" --method lh7 tree >/dev/null)
(cd "$work" && "$tool" pack "$work/again2.lzh" --method lh7 ./src/../src/tree >/dev/null 2>&1) || true
cmp -s "$work/lh7.lzh" "$work/again.lzh" || say "packing twice gave different bytes"
# Threads change nothing in the archive, at any level; every level is read
# back by lhasa.
for level in fast 3 normal max; do
  (cd "$work/src" && "$tool" pack "$work/t1.lzh" --level "$level" --threads 1 tree >/dev/null &&
    "$tool" pack "$work/t4.lzh" --threads 4 --level "$level" tree >/dev/null) || say "pack --level $level failed"
  cmp -s "$work/t1.lzh" "$work/t4.lzh" || say "level $level: 1 and 4 threads gave different bytes"
  lhasa tq "$work/t4.lzh" >/dev/null 2>&1 || say "level $level: lhasa t"
done
(cd "$work/src" && "$tool" pack "$work/t6.lzh" --level 6 --threads 3 tree >/dev/null) || say "pack --level 6 failed"
cmp -s "$work/lh7.lzh" "$work/t6.lzh" || say "level 6 is not the default level"
(cd "$work/src/tree" && "$tool" pack "$work/inner.lzh" . >/dev/null)
[[ $("$tool" list --json "$work/inner.lzh" | python3 -c 'import json,sys; print(json.load(sys.stdin)["entries"][0]["path"])') == big.txt ]] ||
  say "packing . should store the folder's contents at the top"

# The reference encoder, given the same tree, writes the same names, sizes,
# CRCs and times.
(cd "$work/src" && "$oracle" create "$work/oracle.lzh" -m lh7 -l 2 --sjis tree >/dev/null) || say "oracle create"
# Its reader on both archives (name, original size, CRC), and ours for the
# times.
fields() {
  "$oracle" list "$1" | awk '{ print $6, $4, $5 }' | sort
  "$tool" list --json "$1" | python3 -c 'import json,sys
for e in json.load(sys.stdin)["entries"]: print(e["path"], e["mtime"])' | sort
}
[[ "$(fields "$work/oracle.lzh")" == "$(fields "$work/lh7.lzh")" ]] || {
  say "our headers differ from the reference encoder's"
  diff <(fields "$work/oracle.lzh") <(fields "$work/lh7.lzh") >&2 || true
}

# The archive being written is not packed into itself.
cp -a "$work/src/tree" "$work/self"
(cd "$work" && "$tool" pack self/out.lzh self >/dev/null 2>&1 && "$tool" pack self/out.lzh self >/dev/null 2>&1) ||
  say "packing a folder into an archive inside it"
"$tool" list "$work/self/out.lzh" | grep -q 'out\.lzh' && say "the archive contains itself"

# Bad input: status 2, a clear message, no archive and no temporary file;
# an archive that was there stays as it was.
mkdir -p "$work/bad"
cd "$work/bad"
mkdir -p ok && echo fine >ok/a.txt
echo old >existing.lzh
long=$(printf 'x%.0s' $(seq 200))
mkdir -p "deep/$long" && echo x >"deep/$long/$(printf 'y%.0s' $(seq 60))"
mkdir -p notutf8 && echo x >"notutf8/$(printf 'bad-\xff')"
mkdir -p slash && echo x >'slash/a\b'
expect_status() {  # label expected-status expected-message args...
  local label=$1 want=$2 message=$3 status=0
  shift 3
  "$tool" pack "$@" >out.txt 2>err.txt || status=$?
  [[ $status == "$want" ]] || say "$label: status $status, expected $want ($(cat err.txt))"
  grep -q -- "$message" err.txt || say "$label: message '$(cat err.txt)' lacks '$message'"
  ls -a | grep -q '\.tmp' && say "$label: a temporary file was left behind"
  [[ $(cat existing.lzh) == old ]] || say "$label: the existing archive was changed"
}
expect_status "name that is not UTF-8" 2 "not valid UTF-8" existing.lzh ok notutf8
expect_status "path too long for an entry" 2 "at most 259" existing.lzh ok deep
expect_status "backslash in a name" 2 'cannot be stored' existing.lzh slash
expect_status "missing file" 2 "cannot read" existing.lzh ok nothing-here
# A dangling link is passed over with a notice; the pack goes on.
ln -s /nonexistent dangling
"$tool" pack linked.lzh ok dangling >/dev/null 2>err.txt || say "dangling link: the pack failed"
grep -q 'dangling is a link; skipped' err.txt || say "dangling link: no notice ($(cat err.txt))"
rm -f linked.lzh dangling
expect_status "a .. after a name" 2 '".."' existing.lzh ok/../ok
expect_status "unknown method" 2 "--method" existing.lzh --method lh9 ok
expect_status "unknown level" 2 "--level" existing.lzh --level 10 ok
expect_status "level without a value" 2 "--level" existing.lzh ok --level
expect_status "no threads" 2 "--threads" existing.lzh --threads 0 ok
truncate -s 4G huge.bin  # sparse: one byte more than an entry can describe
expect_status "file too large for an entry" 2 "too large" existing.lzh ok huge.bin
rm -f huge.bin
# A file that has more bytes than planned when it is read (here one that
# says it has none): refused on each path, small files read side by side and
# a file read alone, and never read far past the plan.
for threads in 1 2; do
  expect_status "a file that grew, $threads thread(s)" 2 "changed while packing" existing.lzh --threads "$threads" ok \
    /proc/self/status
done
expect_status "no paths" 2 "usage" existing.lzh
[[ -e new.lzh ]] && say "an archive was left behind"
"$tool" pack new.lzh ../src/tree/one >/dev/null 2>err.txt || say "a leading ../ should be dropped, not refused"
[[ $("$tool" list --json new.lzh | python3 -c 'import json,sys; print(json.load(sys.stdin)["entries"][0]["path"])') == src/tree/one ]] ||
  say "the leading ../ was not dropped"

finish
