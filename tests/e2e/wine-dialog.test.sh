#!/usr/bin/env bash
# The stub under Wine with a configuration block: the destination dialog
# (title, resolved destination, check boxes per option byte), OK with the
# chosen shortcuts and the launch of an extracted program, and Cancel.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archives"
src=$WORK/src
mkdir -p "$src/app/bin" "$src/app/説明"
cp "$MARKER" "$src/app/bin/marker.exe"
text "$src/app/説明/読んでね.txt" 200000
text "$src/app/readme.txt" 5000
oracle "$WORK/app.lzh" lh5 2 "$src/app" bin readme.txt 説明
make_sfx "$WORK/app.exe" "$WORK/app.lzh" --title "テスト展開" --dest "展開先" \
  --start-menu ask --desktop yes --send-to force --shortcut-target 'bin\marker.exe' --run 'bin\marker.exe'
make_sfx "$WORK/named.exe" "$WORK/app.lzh" --program-files --dest "App" --start-menu no --desktop no --send-to ask \
  --shortcut-target 'bin\marker.exe' --shortcut-name "Tool Box"

# Link files made anywhere in the prefix, by base name.
links() { find "$WINEPREFIX/drive_c" -name "$1.lnk" | sort; }

echo "== dialog: title, destination and the check boxes per option byte"
run=$WORK/run-app
mkdir -p "$run"
run_sfx "$run" "$WORK/app.exe"
drive "$WORK/dialog.out" dialog 30 || true
screenshot destination-dialog
dest="$(winpath "$run")\\展開先"
check "title from the configuration" test "$(value "$WORK/dialog.out" title)" = "テスト展開"
check "relative destination under the starting folder" test "$(value "$WORK/dialog.out" dest)" = "$dest"
check "ask (1): enabled, unticked" contains "$WORK/dialog.out" "1002=unchecked,enabled"
check "yes (3): enabled, ticked" contains "$WORK/dialog.out" "1003=checked,enabled"
check "force (2): disabled, ticked" contains "$WORK/dialog.out" "1004=checked,disabled"
for line in "ctl-1.text=解凍先ﾌｫﾙﾀﾞ(&D):" "ctl1001.text=参照(&R)" "ctl1002.text=スタートメニューに登録する(&M)" \
  "ctl1003.text=デスクトップにショートカットを作成する(&D)" "ctl1004.text=「送る」に登録する(&T)" "ctl1.text=OK" \
  "ctl2.text=キャンセル"; do
  check "dialog text ${line#*=}" contains "$WORK/dialog.out" "$line"
done

echo "== OK: extraction, three shortcuts, the launch"
check "the Start menu ticked too" drive /dev/null dialog-click 1002
drive /dev/null dialog-click 1
wait_sfx
check "exit status 0" test "$SFX_STATUS" = 0
check "extracted under the destination" cmp -s "$src/app/説明/読んでね.txt" "$run/展開先/説明/読んでね.txt"
check "program extracted" cmp -s "$MARKER" "$run/展開先/bin/marker.exe"
wait_until 120 test -s "$run/展開先/launched.txt" || true
check "the configured program ran in the destination" \
  bash -c "tr -d '\\r' < '$run/展開先/launched.txt' | grep -qi 'marker.exe'"
mapfile -t made < <(links marker)
check "three shortcuts made (${#made[@]})" test "${#made[@]}" = 3
check "one in the programs menu" bash -c "printf '%s\n' \"\${@}\" | grep -q '/Start Menu/Programs/marker.lnk$'" _ "${made[@]}"
check "one on the desktop" bash -c "printf '%s\n' \"\${@}\" | grep -q '/Desktop/marker.lnk$'" _ "${made[@]}"
check "one in Send To" bash -c "printf '%s\n' \"\${@}\" | grep -q '/SendTo/marker.lnk$'" _ "${made[@]}"
if [ "${#made[@]}" -gt 0 ]; then
  lnkpath=${made[0]#"$WINEPREFIX/drive_c"}
  drive "$WORK/lnk.out" lnk "C:$(printf '%s' "$lnkpath" | sed 's|/|\\|g')" || true
  check "link target" test "$(value "$WORK/lnk.out" target)" = "$dest\\bin\\marker.exe"
  check "link working directory" test "$(value "$WORK/lnk.out" workdir)" = "$dest"
  check "link icon" test "$(value "$WORK/lnk.out" icon)" = "$dest\\bin\\marker.exe,0"
fi

echo "== Cancel: nothing extracted; Program Files destination; option byte 0"
run=$WORK/run-named
mkdir -p "$run"
run_sfx "$run" "$WORK/named.exe"
drive "$WORK/named.out" dialog 30 || true
drive /dev/null dialog-click 2
wait_sfx
check "under Program Files of the Windows drive" test "$(value "$WORK/named.out" dest)" = 'C:\Program Files\App'
check "no (0): disabled, unticked" contains "$WORK/named.out" "1002=unchecked,disabled"
check "exit status 3 (Cancel)" test "$SFX_STATUS" = 3
check "nothing extracted" test -z "$(ls -A "$run")"
check "no Program Files\\App made" test ! -e "$WINEPREFIX/drive_c/Program Files/App"
check "no Tool Box link" test -z "$(links 'Tool Box')"

finish
