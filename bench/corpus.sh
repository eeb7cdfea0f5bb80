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

# make_corpus DIR: 12,000,000 bytes of text (licences, then man pages in name
# order) in DIR/text.txt and 12,000,000 bytes of machine code (programs in
# /usr/bin in name order) in DIR/code.bin, unless both are there already.
make_corpus() {
  local work=$1
  mkdir -p "$work"
  if [ ! -s "$work/text.txt" ] || [ ! -s "$work/code.bin" ]; then
    { cat /usr/share/common-licenses/*
      find /usr/share/man/man1 /usr/share/man/man8 -name '*.gz' 2>/dev/null | sort | while read -r f; do zcat "$f"; done
    } 2>/dev/null | head -c 12000000 > "$work/text.txt" || true
    { find /usr/bin -maxdepth 1 -type f -size +20k | sort | while read -r f; do cat "$f"; done
    } 2>/dev/null | head -c 12000000 > "$work/code.bin" || true
  fi
}
