# The preamble of the end-to-end scripts that drive the native tool: strict
# mode, the tool, a work folder that goes with the script, a stopped child
# that goes with it too, and the shared reporting (say, check, finish) of
# lib-need.sh. Each script sources it first and ends with finish.
#
# Environment: TOVI_TOOL (the native tovisfx); TOVI_SOURCE and TOVI_ORACLE
# where a script needs them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib-need.sh"

tool=${TOVI_TOOL:?}
work=$(mktemp -d "/tmp/tovi-$(basename "$0" .test.sh)-XXXXXX")
# A tool process that a script holds stopped: resumed and ended with it.
child=
cleanup() {
  if [ -n "$child" ]; then
    kill -CONT "$child" 2>/dev/null || true
    kill "$child" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# run STATUS_VAR COMMAND...: runs a command that may fail, its status kept.
run() {
  local var=$1
  shift
  set +e
  "$@"
  printf -v "$var" '%s' "$?"
  set -e
}

# The configuration offset of this build, which the tool names when it
# refuses a 1-byte stub; and a stand-in stub of that length ("MZ", zeros)
# that makes a file read as an SFX file: standin_stub FILE
config_offset() {
  printf 'M' >"$work/tiny.exe"
  printf '\0' >"$work/empty.lzh"
  { "$tool" make "$work/not-made.exe" --archive "$work/empty.lzh" --stub "$work/tiny.exe" 2>&1 >/dev/null || true; } |
    sed -n 's/.*lays the configuration at \([0-9]*\).*/\1/p'
}
standin_stub() {
  local offset
  offset=$(config_offset)
  [ -n "$offset" ] || { echo "FAIL: the tool names no configuration offset" >&2; exit 1; }
  { printf 'MZ'; head -c "$((offset - 2))" /dev/zero; } >"$1"
}
