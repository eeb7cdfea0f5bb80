#!/usr/bin/env bash
# Decoding speed per method: ours (CRC on, no output) against `lhasa t` on the
# same archives (best CPU time of several runs each), made by the reference
# encoder from the corpus of bench/corpus.sh (24 MB of text and machine code
# generated from a seed; its SHA-256 is printed with the figures).
#   bench/run-decode.sh [METHOD...]     (default: every method in `methods`)
# Environment: TOVI_BENCH_BUILD (build dir), TOVI_BENCH_WORK (corpus and
# archives, kept between runs), TOVI_BENCH_SEED, LZH_ORACLE (another reference
# encoder than the build's TOVI_ORACLE), REPEAT (best of N, default 5).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/bench}
work=${TOVI_BENCH_WORK:-$build/corpus}
repeat=${REPEAT:-5}
methods=(lh5 lh6 lh7 lh4 lzs lz5 lh0 lh1 lh2 lh3)
[ $# -gt 0 ] && methods=("$@")

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVI_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target decode_bench >/dev/null

# The reference encoder and the corpus (bench/corpus.sh), the same for both
# benchmarks.
. "$root/bench/corpus.sh"
reference_encoder "$build"
make_corpus "$work"

# The archives, one per method (one encoder start each).
for m in "${methods[@]}"; do
  a=$work/$m.lzh
  if [ ! -s "$a" ] || [ "$a" -ot "$work/text.txt" ]; then
    (cd "$work" && rm -f "$a" && "$oracle" create "$a" -m "$m" -l 2 text.txt code.bin >/dev/null)
  fi
done

# Best CPU seconds (user + system) of `lhasa t` over REPEAT runs.
lhasa_seconds() {
  local best="" s
  for _ in $(seq "$repeat"); do
    /usr/bin/time -o "$work/time.out" -f '%U %S' lhasa t "$1" >/dev/null 2>&1 || { echo fail; return; }
    s=$(awk '{print $1 + $2}' "$work/time.out")
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc -l)" = 1 ]; then best=$s; fi
  done
  echo "$best"
}

printf '%-6s %10s %10s %10s %8s %7s\n' METHOD ORIGINAL PACKED "OURS MB/s" "LHASA" RATIO
for m in "${methods[@]}"; do
  a=$work/$m.lzh
  read -r _ bytes _ ours ok < <("$build/bench/decode_bench" --repeat "$repeat" "$a")
  packed=$(stat -c %s "$a")
  ls=$(lhasa_seconds "$a")
  if [ "$ls" = fail ]; then
    lhasa_rate="-"
    ratio="-"
  else
    lhasa_rate=$(echo "$bytes / $ls / 1000000" | bc -l)
    ratio=$(printf '%.2f' "$(echo "$ours / $lhasa_rate" | bc -l)")
    lhasa_rate=$(printf '%.1f' "$lhasa_rate")
  fi
  [ "$ok" = ok ] || ours="$ours(CRC!)"
  printf '%-6s %10s %10s %10s %8s %7s\n' "$m" "$bytes" "$packed" "$ours" "$lhasa_rate" "$ratio"
done
