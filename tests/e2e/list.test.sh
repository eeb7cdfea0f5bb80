#!/usr/bin/env bash
# tovisfx list --json against the reference encoder's own listings (every
# method at every header level), and on an SFX file whose 15,872-byte image is
# followed by a configuration block.
source "$(dirname "$0")/lib-native.sh"
src=${TOVI_SOURCE:?}
need python3 python3

python3 - "$tool" "$src/tests/fixtures/oracle" "$work" <<'PY'
import json, os, subprocess, sys

tool, fixtures, work = sys.argv[1:4]

def listing(path, *extra):
    out = subprocess.run([tool, "list", "--json", *extra, path], check=True, capture_output=True)
    return json.loads(out.stdout)

def reference(txt):
    rows = []
    with open(txt, "rb") as f:
        for line in f.read().splitlines():
            method, level, packed, original, crc, path = line.split(b" ", 5)
            rows.append((method.decode(), int(level), int(packed), int(original), int(crc, 16),
                         path.decode("cp932")))
    return rows

def entries(doc):
    return [(e["method"], e["level"], e["packed_size"], e["original_size"], e["crc"], e["path"])
            for e in doc["entries"]]

checked = 0
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".lzh"):
        continue
    base = os.path.join(fixtures, name[:-4])
    doc = listing(base + ".lzh")
    assert doc["config"] is None, name
    assert entries(doc) == reference(base + ".txt"), name
    assert all(isinstance(e["mtime"], int) and e["os_id"] >= 0 for e in doc["entries"]), name
    checked += 1
assert checked == 33, checked

# An SFX file: a 15,872-byte image, a configuration block, the archive.
def text(s):
    b = s.encode("cp932")
    return bytes([len(b)]) + b
block = (b"\x01" + text("テスト展開") + b"\x01" + text("App") + text("bin\\tool.exe") +
         b"\x01\x03\x02" + text("readme.txt") + text("ツール"))
image = b"MZ" + bytes(15870)
with open(os.path.join(fixtures, "lh5-l2.lzh"), "rb") as f:
    archive = f.read()
sfx = os.path.join(work, "app.exe")
with open(sfx, "wb") as f:
    f.write(image + block + archive)
doc = listing(sfx, "--offset", "15872")
assert doc["config"] == {
    "title": "テスト展開", "destination": "C:\\Program Files\\App", "destinationStored": "App",
    "useProgramFiles": True, "shortcutTarget": "bin\\tool.exe", "startMenuOption": 1,
    "desktopOption": 3, "sendToOption": 2, "runAfterExtract": "readme.txt", "shortcutName": "ツール",
}, doc["config"]
assert entries(doc) == reference(os.path.join(fixtures, "lh5-l2.txt"))
print("list: %d archives and an SFX file agree with the reference listings" % checked)
PY
finish
