# The stub under Wine in the locale TOVI_WINE_LANG (sourced by
# wine-names-ja.test.sh and wine-names-en.test.sh): names that code page 932
# holds only in part, in a Japanese-named folder, started from a
# Japanese-named folder; the configured Japanese title and destination come
# out exact whatever the ANSI code page; the dialog, the abort button and the
# message boxes speak the user's language.
source "$(dirname "$0")/lib-wine.sh"
case $WINE_LANG in
  ja_*) lang=ja ;;
  *) lang=en ;;
esac

echo "== making the archives ($WINE_LANG)"
src=$WORK/src
top=展開テスト
mkdir -p "$src/$top/Ελλάδα" "$src/$top/実行"
for name in "日本語.txt" "ｶﾀｶﾅ.txt" "①番.txt" "波～線.txt" "café.txt" "한국어.txt" "emoji😀.txt" "Ελλάδα/naïve.txt"; do
  printf 'the file %s\n' "$name" >"$src/$top/$name"
done
cp "$MARKER" "$src/$top/実行/marker.exe"
start=$WORK/開始フォルダ
mkdir -p "$start"
(cd "$src" && "$TOVI_TOOL" make "$start/名前.exe" --stub "$STUB" --title "展開テスト～①" --dest "展開先～フォルダ" \
  --start-menu no --desktop yes --send-to no --shortcut-target "$top\\実行\\marker.exe" --run "$top\\実行\\marker.exe" \
  "$top" >/dev/null)
mkdir -p "$src/bad"
text "$src/bad/壊れた😀.txt" 3000
(cd "$src/bad" && "$TOVI_TOOL" pack "$WORK/bad.lzh" --method lh0 "壊れた😀.txt" >/dev/null)
damage_stored "$WORK/bad.lzh" "$src/bad/壊れた😀.txt"
make_sfx "$start/壊れた.exe" "$WORK/bad.lzh"

echo "== the dialog"
run_sfx "$start" "$start/名前.exe"
drive "$WORK/dialog.out" dialog 30 || true
screenshot "names-dialog-$lang"
check "title exact" test "$(value "$WORK/dialog.out" title)" = "展開テスト～①"
check "destination exact" test "$(value "$WORK/dialog.out" dest)" = "$(winpath "$start")\\展開先～フォルダ"
if [ "$lang" = ja ]; then
  texts=("ctl-1.text=解凍先ﾌｫﾙﾀﾞ(&D):" "ctl1001.text=参照(&R)" "ctl1002.text=スタートメニューに登録する(&M)"
    "ctl1003.text=デスクトップにショートカットを作成する(&D)" "ctl1004.text=「送る」に登録する(&T)" "ctl2.text=キャンセル")
else
  texts=("ctl-1.text=&Extract to:" "ctl1001.text=&Browse" "ctl1002.text=Add to the Start &menu"
    "ctl1003.text=Create a &desktop shortcut" "ctl1004.text=Add to &Send To" "ctl2.text=Cancel")
fi
for line in "${texts[@]}" "ctl1.text=OK"; do
  check "dialog text ${line#*=}" contains "$WORK/dialog.out" "$line"
done

echo "== OK: the exact names extracted, the shortcut and the launch"
drive /dev/null dialog-click 1
wait_sfx
dest=$start/展開先～フォルダ
check "exit status 0" test "$SFX_STATUS" = 0
check "every name exact, every file whole" diff -r "$src/$top" "$dest/$top"
# The program starts in the destination, and leaves its mark there.
wait_until 120 test -s "$dest/launched.txt" || true
check "the program in the Japanese folder ran" test -s "$dest/launched.txt"
link=$(find "$WINEPREFIX/drive_c" -name 'marker.lnk' | head -n 1)
if [ -n "$link" ]; then
  drive "$WORK/lnk.out" lnk "C:$(printf '%s' "${link#"$WINEPREFIX/drive_c"}" | sed 's|/|\\|g')" || true
  check "desktop link to the exact target" \
    test "$(value "$WORK/lnk.out" target)" = "$(winpath "$dest")\\$top\\実行\\marker.exe"
else
  say "no desktop link made"
fi

echo "== a damaged file: the abort button and the message in the user's language"
run_sfx "$start" "$start/壊れた.exe"
drive "$WORK/progress.out" progress 30 || true
sleep 1  # for the picture only: the message box comes up over the window
screenshot "names-message-$lang"
drive "$WORK/bad.out" msgbox 30 || true
wait_sfx
if [ "$lang" = ja ]; then
  abort=中止 message="ファイル 壊れた😀.txt が壊れています。"
else
  abort=Abort message="The file 壊れた😀.txt is damaged."
fi
check "abort button: $abort" grep -qx "child2.text=$abort" "$WORK/progress.out"
check "message: $message" test "$(value "$WORK/bad.out" text)" = "$message"
check "exit status 1 (damaged)" test "$SFX_STATUS" = 1

finish
