#!/usr/bin/env bash
# The stub under Wine without a destination dialog: extraction into the
# folder it was started from, the progress window and its name label, abort
# and close in the middle of a large entry, a corrupt entry, and a
# destination that cannot be made.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archives"
src=$WORK/src
mkdir -p "$src/plain/sub" "$src/plain/very long directory name/and another level" "$src/big" "$src/bad"
text "$src/plain/first.txt" 1500000
text "$src/plain/表示.txt" 1500000          # 表 is 0x95 0x5C in Shift_JIS
text "$src/plain/sub/b.txt" 1500000
long="very long directory name/and another level/a file with a long name.txt"
text "$src/plain/$long" 1500000
text "$src/big/first.txt" 20000
text "$src/big/big.bin" 40000000
text "$src/big/last.txt" 20000
for n in one two three; do text "$src/bad/$n.txt" 3000; done
oracle "$WORK/plain.lzh" lh5 2 "$src/plain" first.txt 表示.txt sub "very long directory name"
oracle "$WORK/big.lzh" lh5 1 "$src/big" first.txt big.bin last.txt
oracle "$WORK/bad.lzh" lh0 0 "$src/bad" one.txt two.txt three.txt
# Damage one byte of the second entry's stored data: its CRC no longer holds.
damage_stored "$WORK/bad.lzh" "$src/bad/two.txt"
make_sfx "$WORK/plain.exe" "$WORK/plain.lzh"
make_sfx "$WORK/big.exe" "$WORK/big.lzh"
make_sfx "$WORK/bad.exe" "$WORK/bad.lzh" --title "壊れた" --start-menu force --shortcut-target one.txt --run one.txt

echo "== no configuration: into the folder it was started from, every name shown"
run=$WORK/run-plain
mkdir -p "$run"
watch "$WORK/progress.out" "$WORK/plain.events"
run_sfx "$run" "$WORK/plain.exe"
wait_until 60 grep -sq '^label=' "$WORK/plain.events" && screenshot progress-window
wait_sfx
wait_watch
check "exit status 0" test "$SFX_STATUS" = 0
check "title is Tovi SFX" test "$(value "$WORK/progress.out" title)" = "Tovi SFX"
check "label at (7,5) 200x15" contains "$WORK/progress.out" "child0.rect=7,5,200,15"
check "bar at (7,23) 200x20" contains "$WORK/progress.out" "child1.rect=7,23,200,20"
check "abort button at (65,50) 88x19, id 1017, 中止" \
  bash -c "grep -qx 'child2.rect=65,50,88,19' '$WORK/progress.out' && grep -qx 'child2.id=1017' '$WORK/progress.out' && grep -qx 'child2.text=中止' '$WORK/progress.out'"
check "window 220x100" bash -c "grep -q '^window.rect=.*,220,100$' '$WORK/progress.out'"
check "the title set, then the window shown, then the names" \
  test "$(grep -m 3 -v '^watching$' "$WORK/plain.events" | sed 's/=.*//' | paste -sd ' ')" = "title shown label"
for f in first.txt 表示.txt sub/b.txt "$long"; do
  check "extracted $f" cmp -s "$src/plain/$f" "$run/$f"
done
labels "$WORK/plain.events" >"$WORK/labels.out"
for f in first.txt 表示.txt sub/b.txt; do
  check "label showed $f" contains "$WORK/labels.out" "$f"
done
check "names shown in the archive's order" \
  test "$(grep -xF -e first.txt -e 表示.txt -e sub/b.txt "$WORK/labels.out" | paste -sd ' ')" = "first.txt 表示.txt sub/b.txt"
# The long path came out shortened: one "..." between a head and a tail of it.
shortened_ok() {
  local line head tail
  while IFS= read -r line; do
    [[ $line == *...* ]] || continue
    head=${line%%...*}
    tail=${line##*...}
    if [ ${#line} -lt ${#long} ] && [ ${#tail} -gt 0 ] && [[ $long == "$head"* ]] && [[ $long == *"$tail" ]]; then
      echo "  shown as: $line"
      return 0
    fi
  done <"$WORK/labels.out"
  return 1
}
check "long name shortened around its middle" shortened_ok

# Stopped at a point the record confirms: big.bin has been named and the bar
# stands at 20% or more of the whole, which big.bin alone fills to 99%.
for how in abort close; do
  echo "== $how in the middle of a large entry"
  run=$WORK/run-$how
  mkdir -p "$run"
  events=$WORK/$how.events
  watch /dev/null "$events" "--$how-at" big.bin 20
  run_sfx "$run" "$WORK/big.exe"
  if [ "$how" = abort ]; then wait_until 60 grep -sq '^action=' "$events" && screenshot progress-abort; fi
  wait_sfx
  wait_watch
  # What the window was told after the stop point.
  after=$(sed -n '/^action=/,$p' "$events" | tail -n +2)
  check "$how: exit status 2 (aborted)" test "$SFX_STATUS" = 2
  check "$how: stopped while big.bin was written, at $(grep -B1 '^action=' "$events" | sed -n 's/^pos=//p')%" \
    bash -c "sed -n '/^label=big.bin$/,/^action=$how$/p' '$events' | grep -q '^action='"
  if [ "$how" = abort ]; then
    check "abort: the press reached the window at once" test "$(head -n 1 <<<"$after")" = command=1017
  else
    check "close: the window was closed at once" test "$(head -n 1 <<<"$after")" = close
  fi
  check "$how: no name shown after it" test -z "$(grep '^label=' <<<"$after")"
  check "$how: the window went" test "$(tail -n 1 "$events")" = destroyed
  check "$how: the earlier file stays" cmp -s "$src/big/first.txt" "$run/first.txt"
  check "$how: the partial file is removed" test ! -e "$run/big.bin"
  check "$how: nothing after it" test ! -e "$run/last.txt"
  check "$how: no temporary file left" test -z "$(ls -A "$run" | grep -vx first.txt)"
done

echo "== a corrupt entry stops the run: no shortcut, no launch"
run=$WORK/run-bad
mkdir -p "$run"
run_sfx "$run" "$WORK/bad.exe"
drive "$WORK/bad-dialog.out" dialog 30 || true
drive /dev/null dialog-click 1
drive "$WORK/bad.out" msgbox 30 || true
wait_sfx
check "message names the file" test "$(value "$WORK/bad.out" text)" = "ファイル two.txt が壊れています。"
check "message owned by the progress window" test "$(value "$WORK/bad.out" owner)" = TOVISFXCLASS
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1
check "the first file is extracted" cmp -s "$src/bad/one.txt" "$run/one.txt"
check "the third is not" test ! -e "$run/three.txt"
check "no shortcut made" test -z "$(find "$WINEPREFIX/drive_c" -name 'one.lnk')"

echo "== a destination that cannot be made"
run=$WORK/run-nodest
mkdir -p "$run"
echo "a file, not a folder" >"$run/blocker"
make_sfx "$WORK/nodest.exe" "$WORK/bad.lzh" --dest "$(winpath "$run/blocker")\\sub"
run_sfx "$run" "$WORK/nodest.exe"
drive "$WORK/nodest-dialog.out" dialog 30 || true
drive /dev/null dialog-click 1
drive "$WORK/nodest.out" msgbox 30 || true
wait_sfx
check "message: the folder cannot be created" test "$(value "$WORK/nodest.out" text)" = "フォルダを作成できません"
check "exit status 4 (not started)" test "$SFX_STATUS" = 4
check "nothing extracted" test "$(ls -A "$run")" = blocker

finish
