#!/usr/bin/env bash
# Encoding size and speed per method: `tovisfx pack` against the reference
# encoder on the decoding benchmark's corpus (bench/corpus.sh: 24 MB of text
# and machine code generated from a seed; its SHA-256 is printed with the
# figures).
#   bench/run-encode.sh [METHOD...]    (default: lh5 lh6 lh7)
#   LARGE=1 bench/run-encode.sh        also packs a 1 GiB file and shows that
#                                      memory stays bounded
# Environment: TOVI_BENCH_BUILD (our build dir), TOVI_BENCH_WORK (corpus and
# archives), TOVI_BENCH_SEED, LZH_ORACLE (another reference encoder than the
# build's TOVI_ORACLE).
# Prints, per method and file set: bytes, our size relative to the
# reference's, MB/s by wall clock and by CPU time, and peak memory.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/encoder-bench}
work=${TOVI_BENCH_WORK:-$root/build/bench/corpus}
methods=(lh5 lh6 lh7)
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

# run LABEL COMMAND...: runs in $work, leaves "wall cpu peak-KiB" in $measured.
run() {
  local label=$1
  shift
  (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$out/$label.time" "$@" >/dev/null 2>&1) ||
    { echo "$label failed" >&2; exit 1; }
  measured=$(awk '{ printf "%s %.2f %s", $1, $2 + $3, $4 }' "$out/$label.time")
}
rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.2f", b / s / 1e6; else print "-" }'; }

printf '%-6s %-9s %10s %10s %10s %8s %8s %8s %8s %8s\n' \
  METHOD FILES ORIGINAL ORACLE OURS "VS ORACLE" "MB/s" "MB/s CPU" "ORACLE" "PEAK MiB"
for m in "${methods[@]}"; do
  for set in text code all; do
    case $set in
      text) files=(text.txt) ;;
      code) files=(code.bin) ;;
      all) files=(text.txt code.bin) ;;
    esac
    bytes=$(cd "$work" && cat "${files[@]}" | wc -c)
    ours=$out/$m-$set.lzh
    theirs=$out/$m-$set-oracle.lzh
    rm -f "$ours"
    run "$m-$set" "$tool" pack "$ours" --method "$m" "${files[@]}"
    read -r wall cpu peak <<<"$measured"
    if [ ! -s "$theirs" ] || [ "$theirs" -ot "$work/text.txt" ]; then
      rm -f "$theirs"
      run "$m-$set-oracle" "$oracle" create "$theirs" -m "$m" -l 2 "${files[@]}"
      echo "$measured" >"$out/$m-$set-oracle.measured"
    fi
    read -r owall _ _ <"$out/$m-$set-oracle.measured"
    a=$(stat -c %s "$ours")
    b=$(stat -c %s "$theirs")
    printf '%-6s %-9s %10s %10s %10s %+7.2f%% %8s %8s %8s %8s\n' "$m" "$set" "$bytes" "$b" "$a" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN { print (a - b) * 100 / b }')" \
      "$(rate "$bytes" "$wall")" "$(rate "$bytes" "$cpu")" "$(rate "$bytes" "$owall")" "$((peak / 1024))"
  done
done
echo "(VS ORACLE: our archive's size against the reference encoder's; MB/s: input bytes per second,"
echo " by wall clock and by CPU time; ORACLE: the reference encoder's MB/s by wall clock, JVM start included)"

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
  rm -f "$out/large.lzh"
  run large "$tool" pack "$out/large.lzh" --method lh7 "encode/large.bin"
  read -r wall cpu peak <<<"$measured"
  echo "1 GiB file, lh7: $(stat -c %s "$out/large.lzh") bytes, $(rate $((1 << 30)) "$wall") MB/s, peak $((peak / 1024)) MiB"
  "$tool" test "$out/large.lzh" | tail -n 1
fi
