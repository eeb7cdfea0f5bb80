# Helpers that every script of tests/e2e shares: tools that must be there,
# failure reporting, and waiting for a condition. Sourced by lib-native.sh
# and lib-wine.sh.

# need COMMAND PACKAGE: a test that lacks a tool fails (it never skips),
# naming the Debian package that provides it.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "FAIL: $1 is not installed; install the Debian package $2 (scripts/setup.sh installs it)" >&2
  exit 1
}

# A script reports each failed check and goes on; finish ends it with the count.
failures=0
# say MESSAGE: one failed check.
say() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: the command decides.
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else say "$what"; fi
}
# The last line of every script.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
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
