#!/usr/bin/env bash
# tovisfx against hostile archives, trees and surroundings, one table of
# cases per behaviour: extraction never writes through a link and never
# replaces a file with damaged data, names keep their dots, temporary files
# are exclusive and go with every failure and with SIGINT, SIGTERM and
# SIGHUP, names reach the terminal escaped and JSON stays valid UTF-8, and
# links in a packed tree are skipped (or followed on request) without
# stopping the pack. Archives are crafted by craft-lzh.py or our packer.
source "$(dirname "$0")/lib-native.sh"
craft="python3 $(dirname "$0")/craft-lzh.py"
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
# The whole tree below a folder, links shown as links, contents hashed.
tree() { (cd "$1" && find . -printf '%p %y %l\n' | sort && find . -type f -exec md5sum {} + | sort); }

echo "== extraction never writes through a link inside the destination"
outside=$work/outside
mkdir -p "$outside"
echo "keep me" >"$outside/target.txt"
lhd=$(hex -lhd-)
# entry | what the destination holds
cases=(
  "link/pwned.txt|link -> outside folder"
  "link/deeper/pwned.txt|link -> outside folder"
  "link/newdir/:$lhd|link -> outside folder"
  "filelink|filelink -> outside file"
  "dangling|dangling -> nowhere (outside)"
  "sub/inner/pwned.txt|sub/inner -> outside folder"
)
for c in "${cases[@]}"; do
  entry=${c%%|*}
  name=${entry%%:*}
  method=${entry#"$name"}
  method=${method#:}
  dest=$work/dest-links
  rm -rf "$dest"
  mkdir -p "$dest/sub"
  ln -s "$outside" "$dest/link"
  ln -s "$outside" "$dest/sub/inner"
  ln -s "$outside/target.txt" "$dest/filelink"
  ln -s "$outside/made-through-link" "$dest/dangling"
  before=$(tree "$outside")
  $craft "$work/links.lzh" "$(hex "$name"):pwned:$method" "$(hex after.txt):after"
  run status "$tool" extract -C "$dest" "$work/links.lzh" >/dev/null 2>"$work/err"
  check "$name ($c): exit status 1" test "$status" = 1
  check "$name: refused with a reason" grep -q "skipped $name: a link is in the way" "$work/err"
  check "$name: nothing changed outside" test "$(tree "$outside")" = "$before"
  check "$name: the links are still links" \
    bash -c "test -L '$dest/link' && test -L '$dest/filelink' && test -L '$dest/dangling' && test -L '$dest/sub/inner'"
  check "$name: the other entry is extracted" test "$(cat "$dest/after.txt")" = after
done

echo "== damaged data never replaces a file that was there"
# entry CRC | --keep-damaged | what keep.txt holds before | files after
cases=(
  "bad||good|keep.txt=good"
  "bad|--keep-damaged|good|keep.txt=good keep.txt.damaged=damaged"
  "bad||-|keep.txt=damaged"
)
for c in "${cases[@]}"; do
  IFS='|' read -r crc option old expected <<<"$c"
  dest=$work/dest-damaged
  rm -rf "$dest"
  mkdir -p "$dest"
  [ "$old" = - ] || printf '%s' "$old" >"$dest/keep.txt"
  $craft "$work/damaged.lzh" "$(hex keep.txt):damaged::$crc" "$(hex never.txt):never"
  run status "$tool" extract -C "$dest" $option "$work/damaged.lzh" >/dev/null 2>"$work/err"
  got=$(cd "$dest" && for f in $(ls -A); do printf '%s=%s ' "$f" "$(cat "$f")"; done)
  check "CRC $crc, $option, before: $old: exit status 1" test "$status" = 1
  check "CRC $crc, $option, before: $old: $expected" test "$got" = "$expected "
done

echo "== names keep their dots (pack, then extract)"
src=$work/dots
mkdir -p "$src/cfg" "$src/.hidden"
for f in cfg/.env cfg/env ..foo a.b. .hidden/x "x..y"; do echo "$f" >"$src/$f"; done
(cd "$src" && "$tool" pack "$work/dots.lzh" cfg ..foo a.b. .hidden x..y >/dev/null)
run status "$tool" extract -C "$work/dots-out" "$work/dots.lzh" >/dev/null
check "exit status 0" test "$status" = 0
check "every name extracts as itself" diff -r "$src" "$work/dots-out"

echo "== a stopped extraction leaves no temporary file (SIGINT, SIGTERM, SIGHUP)"
$craft "$work/big.lzh" "zeros:big:200000000"
for sig in INT TERM HUP; do
  dest=$work/dest-$sig
  mkdir -p "$dest"
  echo "the old big" >"$dest/big"
  "$tool" extract -C "$dest" "$work/big.lzh" >/dev/null 2>"$work/err" &
  child=$!
  # Held still once its temporary file exists, so the signal comes mid-entry.
  for _ in $(seq 1000); do
    if compgen -G "$dest/~tovisfx*" >/dev/null; then kill -STOP "$child"; break; fi
    sleep 0.005
  done
  check "$sig: the temporary file existed" bash -c "compgen -G '$dest/~tovisfx*' >/dev/null"
  kill -"$sig" "$child"
  kill -CONT "$child"
  { run status wait "$child"; } 2>/dev/null
  child=
  check "$sig: exit status $((128 + $(kill -l "$sig")))" test "$status" = $((128 + $(kill -l "$sig")))
  check "$sig: the temporary file is gone, the old file stays" test "$(ls -A "$dest")" = big
  check "$sig: the old file is untouched" test "$(cat "$dest/big")" = "the old big"
done

echo "== pack: a stopped pack leaves no temporary file (SIGINT, SIGTERM, SIGHUP)"
head -c 200000000 /dev/zero >"$work/zeros.bin"
for sig in INT TERM HUP; do
  out=$work/packed-$sig.lzh
  (cd "$work" && exec "$tool" pack "$out" --method lh0 zeros.bin >/dev/null 2>&1) 2>/dev/null &
  child=$!
  for _ in $(seq 1000); do
    if compgen -G "$work/~packed-$sig.lzh.*.tmp" >/dev/null; then kill -STOP "$child"; break; fi
    sleep 0.005
  done
  check "$sig: the temporary file existed" bash -c "compgen -G '$work/~packed-$sig.lzh.*.tmp' >/dev/null"
  kill -"$sig" "$child"
  kill -CONT "$child"
  { run status wait "$child"; } 2>/dev/null
  child=
  check "$sig: ended by the signal" test "$status" = $((128 + $(kill -l "$sig")))
  check "$sig: no temporary file, no archive" bash -c "! compgen -G '$work/*packed-$sig*' >/dev/null"
done
rm -f "$work/zeros.bin"

echo "== a file-size limit fails the write, and the temporary files go (no SIGXFSZ)"
limit=$work/limit
mkdir -p "$limit/out"
head -c 300000 /dev/urandom >"$limit/big.bin"
(cd "$limit" && "$tool" pack big.lzh big.bin >/dev/null 2>&1)
# ulimit -f counts 1,024-byte blocks: the pack and the extraction outgrow it.
for form in "pack small.lzh big.bin" "extract -C out big.lzh"; do
  run status bash -c "cd '$limit' && ulimit -f 100 && exec '$tool' $form" 2>"$work/err"
  check "$form: exit status 1, not a signal (got $status)" test "$status" = 1
  check "$form: no temporary file" bash -c "! find '$limit' -name '*.tmp' | grep -q ."
  check "$form: no file is left" bash -c "test ! -e '$limit/small.lzh' && test ! -e '$limit/out/big.bin'"
done

echo "== the tool's messages follow the user's language: English unless it is Japanese"
# locale variables | message expected for a file that cannot be written
languages=(
  "LC_ALL=C|cannot be written."
  "LC_ALL=en_US.UTF-8|cannot be written."
  "LANG=ja_JP.UTF-8|を書き込めません。"
  "LC_MESSAGES=ja_JP.UTF-8 LANG=C|を書き込めません。"
  "LC_ALL=C LANG=ja_JP.UTF-8|cannot be written."
)
for l in "${languages[@]}"; do
  vars=${l%%|*}
  rm -rf "$limit/out" && mkdir -p "$limit/out"
  run status env -u LC_ALL -u LC_MESSAGES -u LANG $vars bash -c "cd '$limit' && ulimit -f 100 && exec '$tool' extract -C out big.lzh" \
    2>"$work/err"
  check "$vars: the message in the user's language" grep -qF "${l#*|}" "$work/err"
done
rm -rf "$limit"

echo "== a destination that cannot be made or entered, a file that cannot be made: the system's reason, status 1"
blocked=$work/blocked
mkdir -p "$blocked"
echo "a file where a folder should be" >"$blocked/blocker"
$craft "$work/blocked.lzh" "$(hex blocker/x.txt):data"
run status "$tool" extract -C "$blocked/blocker/dest" "$work/blocked.lzh" >/dev/null 2>"$work/err"
check "a destination that cannot be entered: exit status 1 (got $status)" test "$status" = 1
check "a destination that cannot be entered: the reason" grep -q "cannot enter .*: Not a directory" "$work/err"
run status "$tool" extract -C "$blocked" "$work/blocked.lzh" >/dev/null 2>"$work/err"
check "a file that cannot be made: exit status 1 (got $status)" test "$status" = 1
check "a file that cannot be made: the system's reason" \
  grep -q "skipped blocker/x.txt: the file cannot be created: Not a directory" "$work/err"

echo "== temporary names never touch a file the user keeps"
standin_stub "$work/stub.exe"
echo "victim" >"$work/victim.txt"
# what OUT.tmp is | command
for kind in file link; do
  for form in make-archive make-folder pack; do
    dir=$work/out-$kind-$form
    mkdir -p "$dir"
    case $form in
      pack) out=$dir/out.lzh ;;
      *) out=$dir/out.exe ;;
    esac
    if [ "$kind" = file ]; then echo "the user's file" >"$out.tmp"; else ln -s "$work/victim.txt" "$out.tmp"; fi
    case $form in
      make-archive) run status "$tool" make "$out" --archive "$work/dots.lzh" --stub "$work/stub.exe" ;;
      make-folder) run status "$tool" make "$out" --stub "$work/stub.exe" "$src" ;;
      pack) run status "$tool" pack "$out" "$src" ;;
    esac >/dev/null 2>&1
    check "$form with a $kind at OUT.tmp: exit status 0" test "$status" = 0
    check "$form with a $kind at OUT.tmp: OUT is a new regular file" bash -c "test -f '$out' && ! test -L '$out'"
    if [ "$kind" = file ]; then
      check "$form: the user's OUT.tmp is untouched" test "$(cat "$out.tmp")" = "the user's file"
    else
      check "$form: the link at OUT.tmp is not followed" test "$(cat "$work/victim.txt")" = victim
    fi
    check "$form: nothing else left" test "$(ls -A "$dir" | wc -l)" = 2
  done
done

echo "== names reach the terminal escaped; list --json is valid UTF-8 JSON"
esc=$(printf 'a\033]0;title\007b')
crlf=$(printf 'fake\rOK\nline')
# evil<U+202E>txt.exe, U+202E as our escaped unit (bytes 85 a0 85 ae).
$craft "$work/names.lzh" "$(hex "$esc"):one" "$(hex "$crlf"):two" "8081ff41:three" \
  "$(hex x):four:$(hex $'-l\xffh-')" "$(hex evil)85a085ae$(hex txt.exe):five"
# Raw ESC, BEL or CR (or a line break inside a name) on the output is a fault.
raw() { LC_ALL=C grep -c $'[\033\007\r]' "$1" || true; }
"$tool" list "$work/names.lzh" >"$work/list.out" 2>&1 || true
check "list: no raw control characters" test "$(raw "$work/list.out")" = 0
check "list: ESC shown escaped" grep -qF 'a\e]0;title\x07b' "$work/list.out"
check "list: CR and LF shown escaped" grep -qF 'fake\rOK\nline' "$work/list.out"
check "list: a right-to-left override shown escaped" grep -qF 'evil\u202etxt.exe' "$work/list.out"
check "list: no raw bidirectional control" bash -c "! grep -q $'\xe2\x80\xae' '$work/list.out'"
run status "$tool" extract -C "$work/names-out" "$work/names.lzh" >"$work/extract.out" 2>&1
check "extract: no raw control characters" test "$(raw "$work/extract.out")" = 0
"$tool" list --json "$work/names.lzh" >"$work/list.json" || true
check "list --json: valid UTF-8 JSON, raw names in hex where they do not decode" python3 - "$work/list.json" <<'PY'
import json, sys
entries = json.loads(open(sys.argv[1], "rb").read().decode("utf-8", errors="strict"))["entries"]
assert entries[0]["path"] == "a\x1b]0;title\x07b" and "path_hex" not in entries[0], entries[0]
assert entries[1]["path"] == "fake\rOK\nline", entries[1]
assert entries[2]["path_hex"] == "8081ff41", entries[2]
assert entries[3]["method_hex"] == "2d6cff682d", entries[3]
PY

echo "== pack and make skip links unless asked; a dangling link or a loop never stops the pack"
tree=$work/tree
mkdir -p "$tree/dir" "$work/elsewhere"
echo "a" >"$tree/a.txt"
echo "secret" >"$work/elsewhere/secret.txt"
ln -s "$work/elsewhere/secret.txt" "$tree/filelink"
ln -s "$work/elsewhere" "$tree/dirlink"
ln -s "$work/nowhere" "$tree/dangling"
ln -s loop2 "$tree/loop1"
ln -s loop1 "$tree/loop2"
ln -s .. "$tree/dir/up"
names() { "$tool" list --json "$1" | python3 -c 'import json,sys; print(" ".join(e["path"] for e in json.load(sys.stdin)["entries"]))'; }
# options | entries packed
cases=(
  "|tree/ tree/a.txt tree/dir/"
  "--follow-links|tree/ tree/a.txt tree/dir/ tree/dirlink/ tree/dirlink/secret.txt tree/filelink"
)
for c in "${cases[@]}"; do
  IFS='|' read -r option expected <<<"$c"
  for form in pack make; do
    if [ "$form" = pack ]; then
      run status bash -c "cd '$work' && '$tool' pack out-links.lzh $option tree" >/dev/null 2>"$work/err"
      archive=$work/out-links.lzh
    else
      run status bash -c "cd '$work' && '$tool' make out-links.exe --stub stub.exe $option tree" >/dev/null 2>"$work/err"
      archive=$work/out-links.exe
    fi
    check "$form ${option:-(default)}: exit status 0" test "$status" = 0
    check "$form ${option:-(default)}: entries" test "$(names "$archive")" = "$expected"
    if [ -z "$option" ]; then
      check "$form: a notice for each link" test "$(grep -c 'is a link; skipped' "$work/err")" = 6
    else
      check "$form --follow-links: the dangling link and the loop noticed" \
        test "$(grep -c 'leads nowhere (or in a circle); skipped' "$work/err")" = 3
      check "$form --follow-links: the link back up noticed" grep -q 'leads back into a folder being packed' "$work/err"
    fi
  done
done

echo "== extract --overwrite: a file already there, and the policy an SFX stores"
mkdir -p "$work/ow/src"
echo "from the archive" >"$work/ow/src/a.txt"
echo "from the archive" >"$work/ow/src/b.txt"
touch -d "2020-01-01 00:00:00" "$work/ow/src/a.txt" "$work/ow/src/b.txt"
(cd "$work/ow/src" && "$tool" pack "$work/ow/a.lzh" a.txt b.txt >/dev/null)
standin_stub "$work/ow/stub.exe"
"$tool" make "$work/ow/skip.exe" --archive "$work/ow/a.lzh" --stub "$work/ow/stub.exe" --overwrite skip >/dev/null
# Each row: the file to extract, the options, what a.txt (older) and b.txt
# (newer) hold afterwards.
while IFS='|' read -r file opts older newer; do
  dest=$work/ow/dest
  rm -rf "$dest"
  mkdir -p "$dest"
  echo "already there" >"$dest/a.txt"
  touch -d "2010-01-01 00:00:00" "$dest/a.txt"
  echo "already there" >"$dest/b.txt"
  touch -d "2030-01-01 00:00:00" "$dest/b.txt"
  # shellcheck disable=SC2086
  run status "$tool" extract -C "$dest" $opts "$work/ow/$file" >/dev/null 2>"$work/ow/err"
  check "$file $opts: exit status 0" test "$status" = 0
  check "$file $opts: a.txt $older" test "$(cat "$dest/a.txt")" = "$older"
  check "$file $opts: b.txt $newer" test "$(cat "$dest/b.txt")" = "$newer"
  kept=$(grep -c 'overwrite policy' "$work/ow/err" || true)
  check "$file $opts: each kept file told ($kept)" \
    test "$kept" = "$( (test "$older" = "already there" && echo x; test "$newer" = "already there" && echo x) | wc -l)"
done <<'ROWS'
a.lzh||from the archive|from the archive
a.lzh|--overwrite always|from the archive|from the archive
a.lzh|--overwrite skip|already there|already there
a.lzh|--overwrite newer|from the archive|already there
skip.exe||already there|already there
skip.exe|--overwrite newer|from the archive|already there
ROWS
run status "$tool" extract --overwrite sometimes "$work/ow/a.lzh" 2>/dev/null
check "--overwrite sometimes: bad usage (2)" test "$status" = 2

finish
