# What both benchmarks share, sourced by run-decode.sh and run-encode.sh: the
# reference encoder and the corpus.

# reference_encoder BUILD: sets $oracle to the reference encoder that the
# configured build tree BUILD names (CMake cache TOVI_ORACLE; $LZH_ORACLE
# instead when set) and exports TOVI_REF_BUILD, so that ours compiles into BUILD.
reference_encoder() {
  export TOVI_REF_BUILD=$1/lzh-ref
  oracle=${LZH_ORACLE:-$(sed -n 's/^TOVI_ORACLE:FILEPATH=//p' "$1/CMakeCache.txt")}
  [ -n "$oracle" ] || { echo "no TOVI_ORACLE in $1/CMakeCache.txt" >&2; exit 1; }
}

# make_corpus DIR: the corpus that bench/corpus.py generates from the seed
# $TOVI_BENCH_SEED (default 1): 12,000,000 bytes of text in DIR/text.txt and
# 12,000,000 bytes of machine code in DIR/code.bin, the same on every machine.
# Made again when the seed or the generator changed; prints the SHA-256 of
# both files, which go with every figure.
make_corpus() {
  local work=$1 seed=${TOVI_BENCH_SEED:-1} id
  id="seed $seed $(sha256sum <"$root/bench/corpus.py" | cut -c1-16)"
  mkdir -p "$work"
  if [ ! -s "$work/text.txt" ] || [ ! -s "$work/code.bin" ] || [ "$(cat "$work/corpus.id" 2>/dev/null)" != "$id" ]; then
    echo "making the corpus (seed $seed)..." >&2
    rm -f "$work/corpus.id"
    python3 "$root/bench/corpus.py" "$work" "$seed" 12000000
    echo "$id" >"$work/corpus.id"
  fi
  (cd "$work" && sha256sum text.txt code.bin) | while read -r sum name; do
    echo "corpus: $name $(stat -c %s "$work/$name") bytes, seed $seed, sha256 $sum"
  done
}
