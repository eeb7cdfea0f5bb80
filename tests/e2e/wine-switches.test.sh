#!/usr/bin/env bash
# The stub's switches under Wine, with and without a configuration: /S (no
# window at all, the configured choices, messages on the console), /D= with
# spaces and a Japanese name, /X, each /O= policy over older and newer files
# (and the policy `make --overwrite` stores), /L, /L=JSON and /T against the
# tool's list, list --json and test, /?, an unknown switch, and the exit
# statuses.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archives"
src=$WORK/src
mkdir -p "$src/app/bin" "$src/app/説明" "$src/bad"
text "$src/app/a.txt" 200000
text "$src/app/b.txt" 3000
text "$src/app/説明/読んでね.txt" 5000
cp "$MARKER" "$src/app/bin/marker.exe"
for n in one two three; do text "$src/bad/$n.txt" 3000; done
oracle "$WORK/app.lzh" lh5 2 "$src/app" a.txt b.txt 説明 bin
oracle "$WORK/bad.lzh" lh0 0 "$src/bad" one.txt two.txt three.txt
damage_stored "$WORK/bad.lzh" "$src/bad/two.txt"
make_sfx "$WORK/plain.exe" "$WORK/app.lzh"
make_sfx "$WORK/conf.exe" "$WORK/app.lzh" --title "スイッチ" --dest "設定先" --start-menu force \
  --shortcut-target 'bin\marker.exe' --shortcut-name "Switch Tool" --run 'bin\marker.exe'
make_sfx "$WORK/skip.exe" "$WORK/app.lzh" --overwrite skip
make_sfx "$WORK/bad.exe" "$WORK/bad.lzh" --title "壊れた"
links() { find "$WINEPREFIX/drive_c" -name "$1.lnk"; }

# Runs an SFX in the foreground from DIR with the switches given, while the
# driver watches for any window of the stub: sfx DIR SFX SWITCHES...
# Sets STATUS; stdout and stderr in $WORK/out and $WORK/err.
sfx() {
  local dir=$1 exe=$2
  shift 2
  rm -f "$WORK/watched"
  # Straight to the file, not through drive's filter: the first line says
  # that the driver looks before the stub starts.
  wine "$DRIVER" no-window "$(winpath "$WORK/watched")" 180 >"$WORK/watch.out" 2>/dev/null &
  local watcher=$!
  wait_until 60 grep -q polling "$WORK/watch.out" || say "the window driver is not polling"
  STATUS=0
  (cd "$dir" && exec timeout 180 wine "$exe" "$@") >"$WORK/out" 2>"$WORK/err" || STATUS=$?
  touch "$WORK/watched"
  wait "$watcher" || true
  tr -d '\r' <"$WORK/out" >"$WORK/out.txt"
  tr -d '\r' <"$WORK/err" >"$WORK/err.txt"
}
no_window() { ! grep -q '^seen=' "$WORK/watch.out" && grep -q '^watched=' "$WORK/watch.out"; }
same_tree() {  # same_tree DIR: the app's files, all of them
  for f in a.txt b.txt 説明/読んでね.txt bin/marker.exe; do cmp -s "$src/app/$f" "$1/$f" || return 1; done
}

echo "== /S without a configuration: into the starting folder, no window"
run=$WORK/plain-s
mkdir -p "$run"
sfx "$run" "$WORK/plain.exe" /S
check "exit status 0" test "$STATUS" = 0
check "no window, dialog or message box" no_window
check "every file extracted" same_tree "$run"
check "nothing said" test ! -s "$WORK/err.txt"

echo "== /S with a configuration: its destination, its forced shortcut, its launch"
run=$WORK/conf-s
mkdir -p "$run"
sfx "$run" "$WORK/conf.exe" -s
check "exit status 0" test "$STATUS" = 0
check "no window, dialog or message box" no_window
check "extracted into the configured destination" same_tree "$run/設定先"
for _ in $(seq 50); do [ -s "$run/設定先/launched.txt" ] && break; sleep 0.2; done
check "the configured program ran" test -s "$run/設定先/launched.txt"
check "the forced shortcut made" test -n "$(links "Switch Tool")"
find "$WINEPREFIX/drive_c" -name "Switch Tool.lnk" -delete

echo "== /X: extraction only, with and without a configuration"
run=$WORK/conf-x
mkdir -p "$run"
sfx "$run" "$WORK/conf.exe" /S /x
check "configured, /S /X: exit status 0" test "$STATUS" = 0
check "configured, /S /X: extracted" same_tree "$run/設定先"
check "configured, /S /X: no shortcut" test -z "$(links "Switch Tool")"
sleep 1  # a launch, were there one, would have written its file by now
check "configured, /S /X: nothing launched" test ! -e "$run/設定先/launched.txt"
run=$WORK/plain-x
mkdir -p "$run"
sfx "$run" "$WORK/plain.exe" /X /S
check "plain, /X /S: exit status 0" test "$STATUS" = 0
check "plain, /X /S: extracted" same_tree "$run"

echo "== /D=: the rest of the line, spaces and Japanese names"
for exe in plain conf; do
  for name in "with spaces/and more" "展開 先/日本語の名前"; do
    run=$WORK/d-$exe
    rm -rf "$run"
    mkdir -p "$run"
    sfx "$run" "$WORK/$exe.exe" /S "/D=$(winpath "$run/$name")"
    check "$exe /D=$name: exit status 0" test "$STATUS" = 0
    check "$exe /D=$name: extracted there" same_tree "$run/$name"
    check "$exe /D=$name: nothing beside it" test "$(ls -A "$run")" = "${name%%/*}"
  done
done
find "$WINEPREFIX/drive_c" -name "Switch Tool.lnk" -delete
echo "-- without /S the dialog offers the path"
run=$WORK/d-dialog
mkdir -p "$run"
(cd "$run" && exec timeout 180 wine "$WORK/conf.exe" "/D=$(winpath "$run/選んだ 場所")") >"$WORK/sfx.out" 2>&1 &
SFX_PID=$!
drive "$WORK/dialog.out" dialog 30 || true
drive /dev/null dialog-click 2  # Cancel
wait_sfx
check "the dialog shows the /D= path" test "$(value "$WORK/dialog.out" dest)" = "$(winpath "$run/選んだ 場所")"
check "Cancel: exit status 3" test "$SFX_STATUS" = 3
check "Cancel: nothing extracted" test -z "$(ls -A "$run")"

echo "== /O=: a file already there, older or newer than the entry"
# check_policy LABEL EXE SWITCHES EXPECT_OLDER EXPECT_NEWER (replaced|kept);
# @RUN@ in SWITCHES stands for the folder it runs in.
policies=0
check_policy() {
  local label=$1 exe=$2 switches=$3 older=$4 newer=$5
  policies=$((policies + 1))
  run=$WORK/o-$policies
  switches=${switches//@RUN@/$(winpath "$run")}
  rm -rf "$run"
  mkdir -p "$run"
  echo "older file" >"$run/a.txt"
  touch -d "2001-01-01 00:00:00" "$run/a.txt"
  echo "newer file" >"$run/b.txt"
  touch -d "2037-01-01 00:00:00" "$run/b.txt"
  # shellcheck disable=SC2086
  sfx "$run" "$WORK/$exe.exe" /S $switches
  check "$label: exit status 0" test "$STATUS" = 0
  local f want
  for f in a b; do
    [ "$f" = a ] && want=$older || want=$newer
    if [ "$want" = replaced ]; then
      check "$label: $f.txt replaced" cmp -s "$src/app/$f.txt" "$run/$f.txt"
    else
      check "$label: $f.txt kept" bash -c "grep -q 'file$' '$run/$f.txt'"
    fi
  done
  check "$label: the free places filled" cmp -s "$src/app/説明/読んでね.txt" "$run/説明/読んでね.txt"
  check "$label: no temporary file left" test -z "$(find "$run" -name '~tovisfx*')"
}
check_policy "no switch" plain "" replaced replaced
check_policy "/O=ALWAYS" plain "/O=ALWAYS" replaced replaced
check_policy "/O=SKIP" plain "/O=SKIP" kept kept
check_policy "/o=newer" plain "/o=newer" replaced kept
check_policy "configured, -O=NEWER /D=" conf "-O=NEWER /D=@RUN@" replaced kept
check_policy "make --overwrite skip" skip "" kept kept
check_policy "make --overwrite skip, /O=ALWAYS" skip "/O=ALWAYS" replaced replaced
check_policy "make --overwrite skip, /O=NEWER" skip "/O=NEWER" replaced kept
find "$WINEPREFIX/drive_c" -name "Switch Tool.lnk" -delete

echo "== /S over a damaged archive: the message on the console, no box"
run=$WORK/bad-s
mkdir -p "$run"
sfx "$run" "$WORK/bad.exe" /S
check "exit status 1 (damaged)" test "$STATUS" = 1
check "no window, dialog or message box" no_window
check "the message on standard error" contains "$WORK/err.txt" "ファイル two.txt が壊れています。"
check "the first file is extracted, the third is not" bash -c "test -e '$run/one.txt' && test ! -e '$run/three.txt'"

echo "== /S into a destination that cannot be made"
run=$WORK/nodest-s
mkdir -p "$run"
echo "a file, not a folder" >"$run/blocker"
sfx "$run" "$WORK/plain.exe" /S "/D=$(winpath "$run/blocker")\\sub"
check "exit status 4 (not started)" test "$STATUS" = 4
check "no window, dialog or message box" no_window
check "the message on standard error" contains "$WORK/err.txt" "フォルダを作成できません"
check "nothing extracted" test "$(ls -A "$run")" = blocker

echo "== /L, /L=JSON, /T: what the tool prints, byte for byte; no window, nothing written"
# An absolute destination: the listing's resolved one is the same on both sides.
make_sfx "$WORK/list.exe" "$WORK/app.lzh" --title "一覧" --dest 'C:\展開先\ツール' --start-menu ask --desktop yes \
  --shortcut-target 'bin\marker.exe' --shortcut-name "一覧ツール" --run 'bin\marker.exe'
run=$WORK/listing
mkdir -p "$run"
for listing in "plain /L 0 list" "plain /L=JSON 0 list --json" "plain /T 0 test" "list /l 0 list" \
  "list -L=json 0 list --json" "list /T 0 test" "bad /T 1 test"; do
  # shellcheck disable=SC2086
  set -- $listing
  exe=$1 switch=$2 want=$3
  shift 3
  sfx "$run" "$WORK/$exe.exe" "$switch"
  tool=0
  "$TOVI_TOOL" "$@" "$WORK/$exe.exe" >"$WORK/tool.out" 2>/dev/null || tool=$?
  check "$exe $switch: exit status $want, as the tool's" test "$STATUS/$tool" = "$want/$want"
  check "$exe $switch: the tool's output, byte for byte" cmp "$WORK/out" "$WORK/tool.out"
  check "$exe $switch: no window" no_window
  check "$exe $switch: nothing written" test -z "$(ls -A "$run")"
  if [ "$switch" = /l ]; then
    check "list /l: the Japanese texts and names" \
      bash -c "grep -qx '  shortcut name   : 一覧ツール' '$WORK/out' && grep -q ' 説明/読んでね.txt\$' '$WORK/out'"
  elif [ "$exe" = bad ]; then
    check "bad /T: the damaged entry" contains "$WORK/out" "two.txt: CRC error"
  fi
done

echo "== /? and unknown switches"
run=$WORK/usage
mkdir -p "$run"
sfx "$run" "$WORK/conf.exe" /?
check "/?: exit status 0" test "$STATUS" = 0
check "/?: the usage on standard output" grep -q '^/S .*/D=PATH' "$WORK/out.txt"
check "/?: no window" no_window
for exe in plain conf; do
  for bad in /Q "/S /unknown" extra.txt "/O=sometimes" "/L=XML"; do
    # shellcheck disable=SC2086
    sfx "$run" "$WORK/$exe.exe" $bad
    check "$exe $bad: exit status 7" test "$STATUS" = 7
    check "$exe $bad: the usage on standard error" grep -q '^/S .*/D=PATH' "$WORK/err.txt"
    check "$exe $bad: no window" no_window
    check "$exe $bad: nothing extracted" test -z "$(ls -A "$run")"
  done
done

finish
