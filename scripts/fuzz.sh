#!/usr/bin/env bash
# Builds the fuzz targets (clang, in build/fuzz) and runs each for SECONDS
# (default 30), starting from its committed corpus in tests/fuzz/corpus/<target>/
# and from seeds cut out of the test fixtures. New inputs stay in
# build/fuzz/work/<target>/: a plain run writes nothing outside build/.
# With --merge, the inputs of the run that reach code the committed corpus
# does not are added to it (libFuzzer's merge keeps the fewest, smallest such
# inputs): the deliberate step that grows tests/fuzz/corpus, to be committed.
# A crash, leak or hang leaves its input in build/fuzz/crashes/ and makes the
# script fail (after every target ran).
#   scripts/fuzz.sh [--merge] [SECONDS]
set -euo pipefail
merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOVI_FUZZ_BUILD:-$root/build/fuzz}

targets=()
for f in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVI_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" tovisfx >/dev/null

# Seeds: whole archives for the archive walk; for the single-decoder targets
# the packed data of each fixture entry behind a method byte and the original
# size (see tests/fuzz/fuzz_support.h). Where each entry's packed data lie is
# what `tovisfx list --json` reports, from the same walk as the extraction's.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$build/crashes"
python3 - "$root" "$seeds" "$build/tovisfx" <<'PY'
import glob, json, os, struct, subprocess, sys
root, seeds, tool = sys.argv[1], sys.argv[2], sys.argv[3]
layouts = {  # target: method id -> method byte
    "fuzz_static": {"-lh4-": 0, "-lh5-": 1, "-lh6-": 2, "-lh7-": 3},
    "fuzz_lzss": {"-lzs-": 0, "-lz5-": 1},
    "fuzz_legacy": {"-lh1-": 0, "-lh2-": 1, "-lh3-": 2, "-lh5-": 3},
    "fuzz_builds": {"-lh4-": 0, "-lh5-": 1, "-lh6-": 2, "-lh7-": 3, "-lh1-": 4, "-lh2-": 5, "-lh3-": 6,
                    "-lzs-": 7, "-lz5-": 8},
}
archives = sorted(glob.glob(os.path.join(root, "tests/fixtures/decode/*.lzh")) +
                  glob.glob(os.path.join(root, "tests/fixtures/oracle/*-l2.lzh")))
os.makedirs(os.path.join(seeds, "fuzz_archive"), exist_ok=True)
for a in archives:
    data = open(a, "rb").read()
    open(os.path.join(seeds, "fuzz_archive", os.path.basename(a)), "wb").write(data)
    listing = subprocess.run([tool, "list", "--json", a], stdout=subprocess.PIPE, check=True).stdout
    for e in json.loads(listing)["entries"]:
        pos, packed, original = e["data_offset"], e["packed_size"], e["original_size"]
        body = data[pos:pos + packed]
        for target, table in layouts.items():
            if e["method"] in table and original < (1 << 20):
                d = os.path.join(seeds, target)
                os.makedirs(d, exist_ok=True)
                head = bytes([table[e["method"]]]) + struct.pack("<I", original)[:3]
                name = "%s-%d" % (os.path.basename(a), pos)
                open(os.path.join(d, name), "wb").write(head + body)

# The round trip and the path rules start from inputs made here: a control
# byte (see the targets) and data the encoder and the rules find work in.
def put(target, name, data):
    d = os.path.join(seeds, target)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), "wb").write(data)
words = b"".join(b"%s %d " % (w, i % 97) for i, w in enumerate([b"entry", b"archive", b"the", b"block"] * 300))
noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(3000))
put("fuzz_roundtrip", "text", bytes([5]) + words[:4000])
put("fuzz_roundtrip", "runs-small-blocks", bytes([0x90 | 8]) + b"a" * 700 + b"ab" * 300 + bytes(range(256)))
put("fuzz_roundtrip", "noise", bytes([0]) + noise)
put("fuzz_roundtrip", "empty", bytes([6]))
# Headers past levels 0-2: a level-3 entry, a level-2 entry whose sizes are
# in extended header 0x42, a level-1 entry with a Unix time (0x54), each
# followed by a plain level-2 entry and the end mark.
sys.path.insert(0, os.path.join(root, "tests/e2e"))
from lzh_headers import level1, level2, level3
tail = level2(b"next", b"after") + b"\0"
put("fuzz_archive", "level3", level3(b"three.txt", b"level three", [(0x54, struct.pack("<I", 1600000000))]) + tail)
put("fuzz_archive", "sizes64", level2(b"sizes", b"sixty-four", [(0x42, struct.pack("<QQ", 10, 10))],
                                      packed=0xFFFFFFFF, original=0xFFFFFFFF) + tail)
put("fuzz_archive", "unixtime", level1(b"unix", b"time", [(0x54, struct.pack("<I", 1234567890))]) + tail)
for i, name in enumerate([b"../../etc/passwd", b"/abs/x", b"C:\\x\\..\\y", b"./C:x", b"a/./b/../c/",
                          b"\x95\x5c/../\x83\x5c", b"..\\..\\x", b"c:d:/e"]):
    put("fuzz_paths", "name%d" % i, bytes([i & 1]) + name)
PY

status=0
for t in "${targets[@]}"; do
  corpus=$root/tests/fuzz/corpus/$t
  work=$build/work/$t
  rm -rf "$work"
  mkdir -p "$work" "$seeds/$t"
  [ "$merge" = 1 ] && mkdir -p "$corpus"
  dirs=("$work" "$seeds/$t")
  [ -d "$corpus" ] && dirs+=("$corpus")
  # Short inputs keep the committed corpus small; whole archives are cut.
  maxlen=2048
  [ "$t" = fuzz_archive ] && maxlen=1024
  # Long enough for the encoder's chunks and segments to join.
  [ "$t" = fuzz_roundtrip ] && maxlen=12288
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$maxlen \
      -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 "${dirs[@]}" \
      >"$build/$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $build/$t.log and $build/crashes/"
    tail -30 "$build/$t.log"
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/$t.log" | tr '\n' ' '
  echo
  if [ "$merge" = 1 ]; then
    before=$(find "$corpus" -type f | wc -l)
    "$build/fuzz/$t" -merge=1 -max_len=$maxlen "$corpus" "$work" >"$build/$t.merge.log" 2>&1 ||
      { echo "fuzz: merging into $corpus failed, see $build/$t.merge.log"; status=1; continue; }
    echo "fuzz: $t: $(($(find "$corpus" -type f | wc -l) - before)) input(s) added to tests/fuzz/corpus/$t"
  fi
done
exit $status
