# Shared set-up of the Windows tests: a headless X server, a fresh 32-bit
# Wine prefix in the Japanese locale (code page 932; TOVI_WINE_LANG names
# another, such as en_US.UTF-8 for code page 1252), and helpers that run
# the stub and the window driver in it. Sourced by tests/e2e/wine*.test.sh.
#
# Environment: TOVI_TOOL (the native tovisfx), TOVI_SOURCE, TOVI_BUILD,
# TOVI_ORACLE; TOVI_WIN32_BUILD (default: $TOVI_SOURCE/build/win32) holds
# tovisfx-stub.exe, windriver.exe with windhook.dll, and marker.exe. TOVI_SKIP_WINE=1 skips
# (the only way to skip: a missing tool fails the test).
set -euo pipefail

if [ "${TOVI_SKIP_WINE:-0}" = 1 ]; then
  echo "skipped: TOVI_SKIP_WINE=1"
  exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib-need.sh"
need wine wine
need wineserver wine
need Xvfb xvfb
need python3 python3
need import imagemagick
# The stub is a 32-bit program: Debian's 32-bit Wine lives here.
if [ ! -d /usr/lib/i386-linux-gnu/wine ]; then
  echo "FAIL: 32-bit Wine is not installed; install the Debian package wine32:i386 (scripts/setup.sh installs it)" >&2
  exit 1
fi

: "${TOVI_SOURCE:?}" "${TOVI_TOOL:?}" "${TOVI_ORACLE:?}"
WIN32_BUILD=${TOVI_WIN32_BUILD:-$TOVI_SOURCE/build/win32}
STUB=$WIN32_BUILD/tovisfx-stub.exe
DRIVER=$WIN32_BUILD/windriver.exe
MARKER=$WIN32_BUILD/marker.exe
for f in "$STUB" "$DRIVER" "$WIN32_BUILD/windhook.dll" "$MARKER"; do
  if [ ! -f "$f" ]; then
    echo "missing $f: build the win32 preset first (cmake --preset win32 && cmake --build --preset win32)" >&2
    exit 1
  fi
done
SHOTS=${TOVI_BUILD:-$TOVI_SOURCE/build}/screenshots
mkdir -p "$SHOTS"

WORK=$(mktemp -d /tmp/tovi-wine-XXXXXX)
XVFB_PID=
cleanup() {
  # Only what this script started: its own wineserver and X server.
  WINEPREFIX=$WORK/prefix wineserver -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  [ -n "${TOVI_KEEP_WINE:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

WINE_LANG=${TOVI_WINE_LANG:-ja_JP.UTF-8}
if ! locale -a 2>/dev/null | grep -qix "$(printf '%s' "$WINE_LANG" | sed 's/UTF-8/utf8/')"; then
  echo "the locale $WINE_LANG is missing (scripts/setup.sh makes it)" >&2
  exit 1
fi
export LANG=$WINE_LANG LC_ALL=$WINE_LANG
# Wine links some shell folders into $HOME: keep them inside the work dir.
export HOME=$WORK/home
mkdir -p "$HOME"
export WINEARCH=win32 WINEPREFIX=$WORK/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="

# A display number whose lock file is free.
display=$((90 + $$ % 100))
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
export DISPLAY=":$display"
if ! wait_until 60 test -e "/tmp/.X11-unix/X$display"; then
  echo "FAIL: the X server did not start on :$display" >&2
  exit 1
fi

echo "== preparing a Wine prefix"
wineboot -i >/dev/null 2>&1 || true
# The dialog font of the stub, "MS UI Gothic", comes from a Japanese font here.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS UI Gothic" /t REG_SZ /d "IPAPGothic" /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS Shell Dlg" /t REG_SZ /d "IPAPGothic" /f >/dev/null 2>&1
# No window manager runs here: let Wine draw the captions itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w

# contains FILE TEXT: the file has a line equal to TEXT.
contains() { grep -sqxF -- "$2" "$1"; }

# The Windows path of a Unix path (through the Z: drive).
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }

# Starts an SFX in the background from directory DIR: run_sfx DIR SFX.
# Sets SFX_PID; finish with wait_sfx.
run_sfx() {
  (cd "$1" && exec timeout 180 wine "$2") >"$WORK/sfx.out" 2>&1 &
  SFX_PID=$!
}
# Waits for the SFX to end; sets SFX_STATUS.
wait_sfx() {
  SFX_STATUS=0
  wait "$SFX_PID" || SFX_STATUS=$?
}

# The window driver, its output (UTF-8 "key=value" lines) into FILE:
# drive FILE COMMAND ARGS...
drive() {
  local out=$1
  shift
  wine "$DRIVER" "$@" 2>/dev/null | tr -d '\r' >"$out"
}
# Watches the next stub's progress window through the driver's hook: every
# event in order into RECORD ("label=NAME", "pos=N", "command=1017", ...;
# see windriver.cpp), the window's layout at the first name into OUT.
# watch OUT RECORD [--abort-at NAME POS | --close-at NAME POS]
# Returns once the hook is in place; start the stub, then wait_watch.
watch() {
  local out=$1 record=$2
  shift 2
  rm -f "$record"
  drive "$out" watch "$(winpath "$record")" "$@" &
  WATCH_PID=$!
  wait_until 120 contains "$record" watching || say "the window driver is not watching"
}
# Waits for the watch to end, which it does when the window goes.
wait_watch() { wait "$WATCH_PID" || say "the watch ended before the window went"; }
# The names the label was given, in order, from a record: labels RECORD
labels() { sed -n 's/^label=//p' "$1"; }

# Value of KEY in a driver output file.
value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

screenshot() {
  sleep 0.5  # let the windows finish painting
  import -display "$DISPLAY" -window root "$SHOTS/$1.png" 2>/dev/null || echo "(no screenshot $1)"
}

# Writes SIZE bytes of compressible text with some Shift_JIS in it: text FILE SIZE
text() {
  python3 - "$1" "$2" <<'PY'
import random, sys
r = random.Random(sys.argv[1])  # each file its own text
words = ["alpha", "beta", "gamma", "tovi", "sfx", "\u5207\u308a\u53d6\u308a", "window", "archive"]
size = int(sys.argv[2])
with open(sys.argv[1], "wb") as f:
    n = 0
    while n < size:
        line = (" ".join(r.choice(words) + str(r.randrange(1000)) for _ in range(10)) + "\n").encode("cp932")
        f.write(line)
        n += len(line)
PY
}

# Makes an LZH archive with the reference encoder: oracle OUT METHOD LEVEL DIR PATH...
oracle() {
  local out=$1 method=$2 level=$3 dir=$4
  shift 4
  "$TOVI_ORACLE" create "$out" -m "$method" -l "$level" --sjis -C "$dir" "$@" >/dev/null
}

# Flips one byte inside a stored (-lh0-) entry's data, found by the first
# 64 bytes of the file it was packed from, so that its CRC no longer holds:
# damage_stored ARCHIVE FILE
damage_stored() {
  python3 - "$1" "$2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(open(sys.argv[2], "rb").read()[:64]) + 10
data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
PY
}

# Makes an SFX: make_sfx OUT ARCHIVE [make options...]
make_sfx() {
  local out=$1 archive=$2
  shift 2
  "$TOVI_TOOL" make "$out" --archive "$archive" --stub "$STUB" "$@" >/dev/null
}

