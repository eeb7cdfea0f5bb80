#!/usr/bin/env bash
# Encoding size and speed: `tovisfx pack` at the levels fast, normal and
# max, on one thread and on every processor, against the reference encoder
# on the decoding benchmark's corpus (bench/corpus.sh: 24 MB of text and
# machine code generated from a seed, packed as its two files; its SHA-256
# is printed with the figures).
#   bench/run-encode.sh [METHOD...]    (default: lh5 lh7)
#   LARGE=1 bench/run-encode.sh        also packs a 1 GiB file and shows that
#                                      memory stays bounded
# Environment: TOVI_BENCH_BUILD (our build dir), TOVI_BENCH_WORK (corpus and
# archives), TOVI_BENCH_SEED, LZH_ORACLE (another reference encoder than the
# build's TOVI_ORACLE), LEVELS (default "fast normal max"), RUNS (each figure
# is the best of this many runs, default 3).
# Prints, per method and level: bytes, our size relative to the
# reference's, wall and CPU seconds on 1 thread and on all, the speed-up of
# all threads over one, and our wall time relative to the reference's.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/encoder-bench}
work=${TOVI_BENCH_WORK:-$root/build/bench/corpus}
methods=(lh5 lh7)
levels=(${LEVELS:-fast normal max})
runs=${RUNS:-3}
cores=$(nproc)
[ $# -gt 0 ] && methods=("$@")

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tovisfx >/dev/null
tool=$build/tovisfx

# The reference encoder and the corpus (bench/corpus.sh), the same for both
# benchmarks.
. "$root/bench/corpus.sh"
reference_encoder "$build"
make_corpus "$work"
out=$work/encode
mkdir -p "$out"

# run LABEL OUTPUT COMMAND...: removes OUTPUT and runs COMMAND in $work,
# $runs times; leaves the best "wall cpu peak-KiB" in $measured (the least
# wall and CPU time of the runs: other work on the machine only ever adds
# time) and every run's figures in $out/LABEL.time.
run() {
  local label=$1 output=$2 k
  shift 2
  : >"$out/$label.time"
  for ((k = 0; k < runs; k++)); do
    rm -f "$output"
    (cd "$work" && /usr/bin/time -a -f '%e %U %S %M' -o "$out/$label.time" "$@" >/dev/null 2>&1) ||
      { echo "$label failed" >&2; exit 1; }
  done
  measured=$(awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 } $4 > m { m = $4 }
                  END { printf "%s %.2f %s", w, c, m }' "$out/$label.time")
}

rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.2f", b / s / 1e6; else print "-" }'; }

files=(text.txt code.bin)
load=$(cut -d' ' -f1-3 /proc/loadavg)
bytes=$(cd "$work" && cat "${files[@]}" | wc -c)
printf '%-6s %-8s %10s %9s %8s %8s %8s %8s %8s %8s %8s\n' \
  METHOD LEVEL BYTES "VS REF" "WALL 1" "CPU 1" "WALL $cores" "CPU $cores" "SPEED-UP" "VS REF T" "PEAK MiB"
for m in "${methods[@]}"; do
  theirs=$out/$m-oracle.lzh
  # Timed in the same run as ours: the machine's load changes between runs.
  run "$m-oracle" "$theirs" "$oracle" create "$theirs" -m "$m" -l 2 "${files[@]}"
  read -r rwall rcpu _ <<<"$measured"
  b=$(stat -c %s "$theirs")
  printf '%-6s %-8s %10s %9s %8s %8s %8s %8s %8s %8s %8s\n' "$m" reference "$b" - "$rwall" "$rcpu" - - - - -
  for level in "${levels[@]}"; do
    one=$out/$m-$level-1.lzh
    all=$out/$m-$level-all.lzh
    run "$m-$level-1" "$one" "$tool" pack "$one" --method "$m" --level "$level" --threads 1 "${files[@]}"
    read -r wall1 cpu1 _ <<<"$measured"
    run "$m-$level-all" "$all" "$tool" pack "$all" --method "$m" --level "$level" "${files[@]}"
    read -r wall cpu peak <<<"$measured"
    cmp -s "$one" "$all" || { echo "$m $level: 1 and $cores threads gave different archives" >&2; exit 1; }
    a=$(stat -c %s "$all")
    printf '%-6s %-8s %10s %8.4f %8s %8s %8s %8s %8s %8s %8s\n' "$m" "$level" "$a" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "$wall1" "$cpu1" "$wall" "$cpu" \
      "$(awk -v a="$wall1" -v b="$wall" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" \
      "$(awk -v a="$wall" -v b="$rwall" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')" "$((peak / 1024))"
  done
done
echo "($bytes bytes in; times are the best of $runs runs; load average before: $load, after: $(cut -d' ' -f1-3 /proc/loadavg)."
echo " VS REF: our archive's size over the reference encoder's; WALL/CPU N: seconds on N threads;"
echo " SPEED-UP: wall time on 1 thread over wall time on all; VS REF T: our wall time (all threads) over the"
echo " reference encoder's, JVM start included; below 1 we are faster)"

if [ "${LARGE:-0}" = 1 ]; then
  # 1 GiB: the corpus repeated, each copy with a different byte every 4 KiB
  # so that nothing repeats within a window. Memory must not follow the size.
  big=$out/large.bin
  if [ ! -s "$big" ]; then
    python3 - "$work/text.txt" "$work/code.bin" "$big" <<'PY'
import sys
base = open(sys.argv[1], "rb").read() + open(sys.argv[2], "rb").read()
with open(sys.argv[3], "wb") as f:
    n, k = 0, 0
    while n < 1 << 30:
        chunk = bytearray(base[: min(len(base), (1 << 30) - n)])
        chunk[::4096] = bytes([k & 0xFF]) * len(chunk[::4096])
        f.write(chunk)
        n += len(chunk)
        k += 1
PY
  fi
  runs=1 run large "$out/large.lzh" "$tool" pack "$out/large.lzh" --method lh7 "encode/large.bin"
  read -r wall cpu peak <<<"$measured"
  echo "1 GiB file, lh7: $(stat -c %s "$out/large.lzh") bytes, $(rate $((1 << 30)) "$wall") MB/s, peak $((peak / 1024)) MiB"
  "$tool" test "$out/large.lzh" | tail -n 1
fi
