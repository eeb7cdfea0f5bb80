#!/usr/bin/env bash
# Decoding speed per method: `tovisfx test` (every entry decoded, CRC
# checked, nothing written) against `lhasa t` and `7zz t` on the same
# archives, and against `libdeflate-gunzip -t` on the corpus compressed with
# gzip -6 (the closest format: LZ77 and Huffman codes in blocks). Best CPU
# time (user + system) of several runs each, the programs taking turns so
# that each ratio compares runs made side by side. The archives are made by the
# reference encoder from the corpus of bench/corpus.sh (24 MB of text and
# machine code generated from a seed; its SHA-256 is printed with the
# figures). One pass over the corpus takes a tenth of a second or less, near
# the 10 ms grain of the CPU clock, so each timed run repeats the command
# until it lasts about a second (MIN_SECONDS). A last line gives the speed
# of the stub's compact decoders, built small for this processor.
#   bench/run-decode.sh [METHOD...]     (default: every method in `methods`)
# Environment: TOVI_BENCH_BUILD (build dir), TOVI_BENCH_WORK (corpus and
# archives, kept between runs), TOVI_BENCH_SEED, LZH_ORACLE (another reference
# encoder than the build's TOVI_ORACLE), REPEAT (best of N, default 5),
# MIN_SECONDS (shortest timed run, default 1).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_BENCH_BUILD:-$root/build/bench}
work=${TOVI_BENCH_WORK:-$build/corpus}
repeat=${REPEAT:-5}
min_seconds=${MIN_SECONDS:-1}
methods=(lh5 lh6 lh7 lh4 lzs lz5 lh0 lh1 lh2 lh3)
[ $# -gt 0 ] && methods=("$@")

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVI_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tovisfx decode_bench_compact >/dev/null
tool=$build/tovisfx
compact=$build/bench/decode_bench_compact

# The reference encoder and the corpus (bench/corpus.sh), the same for both
# benchmarks.
. "$root/bench/corpus.sh"
reference_encoder "$build"
make_corpus "$work"

# The archives, one per method (one encoder start each), and the gzip file.
for m in "${methods[@]}"; do
  a=$work/$m.lzh
  if [ ! -s "$a" ] || [ "$a" -ot "$work/text.txt" ]; then
    (cd "$work" && rm -f "$a" && "$oracle" create "$a" -m "$m" -l 2 text.txt code.bin >/dev/null)
  fi
done
gz=$work/corpus.gz
if [ ! -s "$gz" ] || [ "$gz" -ot "$work/text.txt" ]; then
  cat "$work/text.txt" "$work/code.bin" | gzip -6 -n >"$gz"
fi

# timed PASSES COMMAND...: CPU seconds (user + system, children included) of
# PASSES runs of COMMAND in a row; fails when a run fails.
timed() {
  local passes=$1
  shift
  /usr/bin/time -o "$work/time.out" -f '%U %S' \
    bash -c 'n=$1; shift; for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 || exit 1; done' - "$passes" "$@" ||
    return 1
  awk '{print $1 + $2}' "$work/time.out"
}
# side_by_side N: CPU seconds of one run of each of the commands in the
# arrays cmd0 .. cmdN-1, into best[0 .. N-1]: the best of REPEAT timed runs
# of enough passes to last MIN_SECONDS, "fail" if a run fails, "-" if the
# program is missing. The commands take turns, round by round, so that each
# sees the machine as the others do: a ratio between runs timed minutes
# apart would carry whatever else changed on the machine in between.
side_by_side() {
  local n=$1 i r s once
  local -a passes=()
  best=()
  for ((i = 0; i < n; i++)); do
    local -n c="cmd$i"
    if ! command -v "${c[0]}" >/dev/null; then
      best[i]=-
    elif once=$(timed 1 "${c[@]}"); then
      best[i]=""
      passes[i]=$(echo "$once" | awk -v m="$min_seconds" '{ p = ($1 > 0) ? int(m / $1) + 1 : 100; print (p > 100) ? 100 : p }')
    else
      best[i]=fail
    fi
    unset -n c
  done
  for ((r = 0; r < repeat; r++)); do
    for ((i = 0; i < n; i++)); do
      case ${best[i]} in -|fail) continue ;; esac
      local -n c="cmd$i"
      if s=$(timed "${passes[i]}" "${c[@]}"); then
        s=$(echo "$s ${passes[i]}" | awk '{ printf "%.6f", $1 / $2 }')
        if [ -z "${best[i]}" ] || [ "$(echo "$s < ${best[i]}" | bc -l)" = 1 ]; then best[i]=$s; fi
      else
        best[i]=fail
      fi
      unset -n c
    done
  done
}
# rate BYTES SECONDS: MB/s, or the marker when there is no time.
rate() { case $2 in -|fail) echo "$2" ;; *) printf '%.1f' "$(echo "$1 / $2 / 1000000" | bc -l)" ;; esac; }
# ratio OURS-SECONDS THEIR-SECONDS: how many times faster we are.
ratio() { case $2 in -|fail) echo - ;; *) printf '%.2f' "$(echo "$2 / $1" | bc -l)" ;; esac; }

bytes=$(cat "$work/text.txt" "$work/code.bin" | wc -c)
cmd3=(libdeflate-gunzip -t "$gz")
deflate=-  # its best over every round it ran in
printf '%-6s %10s %10s %8s %8s %8s %7s %7s %10s\n' METHOD ORIGINAL PACKED "OURS" "LHASA" "7ZZ" "VS LHASA" "VS 7ZZ" "VS DEFLATE"
for m in "${methods[@]}"; do
  a=$work/$m.lzh
  cmd0=("$tool" test "$a")
  cmd1=(lhasa t "$a")
  cmd2=(7zz t "$a")
  # libdeflate takes its turns beside the methods it is the yardstick for.
  case $m in lh4|lh5|lh6|lh7) side_by_side 4 ;; *) side_by_side 3 ;; esac
  ours=${best[0]} lh=${best[1]} sz=${best[2]}
  [ "$ours" = fail ] && { echo "$m: tovisfx test failed" >&2; exit 1; }
  vsDeflate=-
  case $m in
    lh4|lh5|lh6|lh7)
      vsDeflate=$(ratio "$ours" "${best[3]}")
      case ${best[3]} in -|fail) ;; *)
        if [ "$deflate" = - ] || [ "$(echo "${best[3]} < $deflate" | bc -l)" = 1 ]; then deflate=${best[3]}; fi ;;
      esac ;;
  esac
  printf '%-6s %10s %10s %8s %8s %8s %7s %7s %10s\n' "$m" "$bytes" "$(stat -c %s "$a")" "$(rate "$bytes" "$ours")" \
    "$(rate "$bytes" "$lh")" "$(rate "$bytes" "$sz")" "$(ratio "$ours" "$lh")" "$(ratio "$ours" "$sz")" "$vsDeflate"
done
echo "gzip -6: $(stat -c %s "$gz") bytes; libdeflate-gunzip -t $(rate "$bytes" "$deflate") MB/s (its best beside -lh4- to -lh7-)"
echo "(MB/s: original bytes per CPU second, best of $repeat runs of at least ${min_seconds} s, the programs taking turns;"
echo " VS: their CPU time over ours in the same rounds, above 1 we are faster)"
# The stub's compact decoders, built small on this processor: a guide to the
# stub's own speed (best of five passes in one process, CPU time).
line=""
for m in "${methods[@]}"; do
  line="$line $m $("$compact" "$work/$m.lzh" | awk '{print $4}')"
done
echo "compact decoders (the stub's, -Os, MB/s):$line"
