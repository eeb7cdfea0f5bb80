# need COMMAND PACKAGE: a test that lacks a tool fails (it never skips),
# naming the Debian package that provides it. Sourced by tests/e2e/*.sh.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "FAIL: $1 is not installed; install the Debian package $2 (scripts/setup.sh installs it)" >&2
  exit 1
}
