#!/usr/bin/env bash
# The stub under Wine where a run does not end clean: an entry refused
# because a link is in the way (a folder or the file itself) or because the
# file at its place cannot be replaced ends the run with status 1, and then
# nothing is started and no shortcut is made (the program at the launch
# target is not the one the archive holds). A destination or a starting
# folder longer than the program takes is refused with a message, never cut
# to its parent.
source "$(dirname "$0")/lib-wine.sh"

echo "== making the archive"
src=$WORK/src
mkdir -p "$src/app/bin"
cp "$MARKER" "$src/app/bin/marker.exe"
echo "read me" >"$src/app/readme.txt"
(cd "$src/app" && "$TOVI_TOOL" pack "$WORK/app.lzh" --method lh0 bin readme.txt >/dev/null)
make_sfx "$WORK/app.exe" "$WORK/app.lzh" --dest app --start-menu force --desktop force --send-to force \
  --shortcut-target 'bin\marker.exe' --run 'bin\marker.exe'

# Answers the stub's message boxes until it ends; their texts into FILE.
answer_boxes() {
  : >"$1"
  while kill -0 "$SFX_PID" 2>/dev/null; do
    drive "$WORK/box.out" msgbox 5 || continue
    value "$WORK/box.out" text >>"$1"
  done
  wait_sfx
}
# Every program the run may have started writes launched.txt where it runs.
launched() { find "$@" -name launched.txt | head -n 1; }
no_links() { test -z "$(find "$WINEPREFIX/drive_c" -name 'marker.lnk')"; }

# refused CASE SETUP: SETUP prepares $run/app (with $outside beside it).
refused() {
  local name=$1 setup=$2
  echo "== $name: status 1, nothing started, no shortcut"
  run=$WORK/run-$name
  outside=$WORK/outside-$name
  mkdir -p "$run/app" "$outside"
  cp "$MARKER" "$outside/marker.exe"
  eval "$setup"
  run_sfx "$run" "$WORK/app.exe"
  drive /dev/null dialog 30 || true
  drive /dev/null dialog-click 1
  answer_boxes "$WORK/$name.boxes"
  sed 's/^/  box: /' "$WORK/$name.boxes"
  check "$name: a message names the entry" grep -q 'marker.exe' "$WORK/$name.boxes"
  check "$name: exit status 1 (an entry not extracted)" test "$SFX_STATUS" = 1
  check "$name: the other entry is extracted" cmp -s "$src/app/readme.txt" "$run/app/readme.txt"
  check "$name: nothing was started" test -z "$(launched "$run" "$outside")"
  check "$name: no shortcut made" no_links
  find "$WINEPREFIX/drive_c" -name 'marker.lnk' -delete
}
refused link-folder 'ln -s "$outside" "$run/app/bin"'
# The entry's own name is a link (to a folder: Wine shows only those as
# reparse points, as Windows shows every symbolic link and junction).
refused link-file 'mkdir "$run/app/bin" && ln -s "$outside" "$run/app/bin/marker.exe"'
# An older program of that name that is read-only (Wine shows a file without
# write permission so) cannot be replaced.
refused read-only-target 'mkdir "$run/app/bin" && cp "$MARKER" "$run/app/bin/marker.exe" && chmod a-w "$run/app/bin/marker.exe"'

echo "== a shortcut that cannot be made is reported, not counted as made"
# A name Windows does not allow in a file name: the shell cannot save it.
make_sfx "$WORK/badlink.exe" "$WORK/app.lzh" --dest app --send-to force --shortcut-target 'bin\marker.exe' \
  --shortcut-name 'bad*name' --run 'bin\marker.exe'
run=$WORK/run-badlink
mkdir -p "$run"
run_sfx "$run" "$WORK/badlink.exe"
drive /dev/null dialog 30 || true
drive /dev/null dialog-click 1
answer_boxes "$WORK/badlink.boxes"
sed 's/^/  box: /' "$WORK/badlink.boxes"
check "a message says so" contains "$WORK/badlink.boxes" "ショートカットを作成できませんでした。"
check "exit status 6 (a shortcut not made)" test "$SFX_STATUS" = 6
check "every entry extracted" cmp -s "$src/app/bin/marker.exe" "$run/app/bin/marker.exe"
check "no link file" test -z "$(find "$WINEPREFIX/drive_c" -name '*name.lnk')"
check "the launch still followed" wait_until 20 test -s "$run/app/launched.txt"

echo "== a destination of 300 characters is refused, not cut to its parent"
run=$WORK/run-long
mkdir -p "$run"
# The 259th character is a separator: cut there, the folder is the parent.
base="$(winpath "$run")\\"
long=$base
while [ ${#long} -lt 258 ]; do long+=x; done
long+='\'
while [ ${#long} -lt 300 ]; do long+=y; done
check "the test path: 300 characters, the 259th a separator" test "${#long}:${long:258:1}" = '300:\'
run_sfx "$run" "$WORK/app.exe"
drive /dev/null dialog 30 || true
drive /dev/null dialog-set 1000 "$long"
drive /dev/null dialog-click 1
answer_boxes "$WORK/long.boxes"
sed 's/^/  box: /' "$WORK/long.boxes"
check "a message says the name is too long" contains "$WORK/long.boxes" "フォルダ名が長すぎます。"
check "exit status 4 (not started)" test "$SFX_STATUS" = 4
check "nothing extracted anywhere under the starting folder" test -z "$(find "$run" -mindepth 1 | head -n 1)"
check "nothing started" test -z "$(launched "$run")"

echo "== started from a folder of more than 259 characters: a message, not a silent end"
deep=$WORK/run-deep
while [ ${#deep} -lt 300 ]; do deep+=/folder-with-a-long-name; done
mkdir -p "$deep"
cp "$WORK/app.exe" "$deep/app.exe"
run_sfx "$deep" "$deep/app.exe"
answer_boxes "$WORK/deep.boxes"
sed 's/^/  box: /' "$WORK/deep.boxes"
check "a message was shown" test -s "$WORK/deep.boxes"
check "exit status 4 (not started)" test "$SFX_STATUS" = 4
check "nothing extracted" test "$(ls -A "$deep")" = app.exe

finish
