#!/usr/bin/env bash
# The search for an archive inside another maker's file, at its worst: a
# file of "MZ" and then "-lh5" every 4 bytes (a candidate at every fourth
# offset, none of them a header), listed by `tovisfx list` beside `7zz l`
# on the same file.
#   bench/run-search.sh [MEGABYTES]    (default 50)
# Environment: TOVI_BENCH_BUILD (our build dir), TOVI_BENCH_WORK (where the
# file is made), RUNS (each figure is the best of this many runs, default 3).
# Prints the seconds of each and our time relative to 7zz's.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/native}
work=${TOVI_BENCH_WORK:-$root/build/bench/search}
megabytes=${1:-50}
runs=${RUNS:-3}
command -v 7zz >/dev/null || { echo "run-search: 7zz is missing (Debian package 7zip)" >&2; exit 1; }

cmake --build "$build" -j2 --target tovisfx >/dev/null
mkdir -p "$work"
file=$work/near-miss-${megabytes}m.exe
[ -f "$file" ] || python3 -c '
import sys
n = int(sys.argv[1]) * 1000 * 1000
with open(sys.argv[2], "wb") as f:
    f.write(b"MZ" + b"-lh5" * ((n - 2) // 4))
' "$megabytes" "$file"

# Best wall time of `runs` runs of the command; its status does not matter
# (neither finds an archive).
best() {
  local t best=
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time.txt" -f %e "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time.txt")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(not float('$t') < float('$best'))"; then best=$t; fi
  done
  echo "$best"
}
ours=$(best "$build/tovisfx" list "$file")
theirs=$(best 7zz l "$file")
printf 'search over %s MB: tovisfx list %ss, 7zz l %ss, ratio %s\n' "$megabytes" "$ours" "$theirs" \
  "$(python3 -c "print('%.2f' % (float('$ours') / max(float('$theirs'), 0.01)))")"
