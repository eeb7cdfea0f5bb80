# Helpers that every script of tests/e2e shares. Sourced by tests/e2e/*.sh.

# need COMMAND PACKAGE: a test that lacks a tool fails (it never skips),
# naming the Debian package that provides it.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "FAIL: $1 is not installed; install the Debian package $2 (scripts/setup.sh installs it)" >&2
  exit 1
}

# wait_until SECONDS COMMAND...: polls until COMMAND succeeds; false when
# SECONDS pass first. The pause between polls only paces them: the outcome
# is the condition, and the limit is one that only a real hang reaches.
wait_until() {
  local limit=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -ge "$limit" ] && return 1
    sleep 0.05
  done
}
