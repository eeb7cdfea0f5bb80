#!/usr/bin/env python3
# The benchmarks' corpus, generated from a seed so that every machine measures
# the same bytes: DIR/text.txt, English-like prose (a Zipf-distributed
# vocabulary in sentences, wrapped paragraphs, headings, numbers and
# indented option lines), and DIR/code.bin, i386 machine code as a compiler
# lays it out (functions with prologues, register moves through the frame,
# calls to earlier functions and to an import table, short branches, idioms
# that recur, 16-byte alignment padding) followed by string and pointer tables.
# Only random() and getrandbits() drive it: the same sequence in every
# Python 3.
#   corpus.py DIR SEED SIZE
import bisect
import os
import random
import sys

out_dir, seed, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)


def below(n):
    return int(rng.random() * n)


def make_vocabulary(count):
    onsets = ["", "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t", "v", "w",
              "st", "tr", "ch", "th", "sh", "pr", "cl"]
    vowels = ["a", "e", "i", "o", "u", "ea", "ou", "io", "ai"]
    codas = ["", "", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "ck", "m"]
    words, seen = [], set()
    while len(words) < count:
        w = "".join(onsets[below(len(onsets))] + vowels[below(len(vowels))] + codas[below(len(codas))]
                    for _ in range(1 + below(3) + below(2)))
        if w not in seen:
            seen.add(w)
            words.append(w)
    # Short words are the frequent ones, as in natural language.
    words.sort(key=lambda w: (len(w) + below(4), w))
    return words


vocabulary = make_vocabulary(6000)
weights = [1.0 / (rank + 2.7) for rank in range(len(vocabulary))]
cumulative = []
total = 0.0
for w in weights:
    total += w
    cumulative.append(total)


def words(n):
    return [vocabulary[bisect.bisect_right(cumulative, rng.random() * total)] for _ in range(n)]


def sentence():
    ws = words(4 + below(19))
    ws[0] = ws[0].capitalize()
    for i in range(2, len(ws) - 1):
        if below(9) == 0:
            ws[i] += ","
    if below(12) == 0:
        ws.insert(1 + below(len(ws) - 1), str(below(10 ** (1 + below(5)))))
    return " ".join(ws) + (". " if below(10) else "? ")


def write_text(path):
    parts, length, section = [], 0, 0
    while length < size:
        k = below(20)
        if k == 0:
            section += 1
            block = "\n%d.%d %s\n\n" % (section, below(9) + 1, " ".join(words(2 + below(5))).title())
        elif k == 1:
            block = "".join("    %s_%s = %s;\n" % (a, b, c)
                            for a, b, c in (words(3) for _ in range(1 + below(6)))) + "\n"
        else:
            lines, line = [], ""
            for s in (sentence() for _ in range(3 + below(6))):
                for w in s.split(" "):
                    if w and len(line) + len(w) >= 72:
                        lines.append(line.rstrip())
                        line = ""
                    line += w + " " if w else ""
            lines.append(line.rstrip())
            block = "\n".join(lines) + "\n\n"
        parts.append(block)
        length += len(block)
    with open(path, "wb") as f:
        f.write("".join(parts).encode("ascii")[:size])


def write_code(path):
    base = 0x00401000
    code = bytearray()
    functions = []          # start addresses
    imports = [0x00480000 + 4 * i for i in range(300)]
    regs = [0, 1, 2, 3, 6, 7]  # eax ecx edx ebx esi edi
    idioms = []              # instruction runs, the most recent last

    def imm32(v):
        return (v & 0xFFFFFFFF).to_bytes(4, "little")

    def frame_slot():
        return (-4 * (1 + below(24)) if below(3) else 8 + 4 * below(6)) & 0xFF

    def instruction():
        k = below(100)
        r, s = regs[below(6)], regs[below(6)]
        if k < 18:   # mov r32, [ebp+d8] / mov [ebp+d8], r32
            return bytes([0x8B if below(2) else 0x89, 0x45 | r << 3, frame_slot()])
        if k < 28:   # mov r32, [r32+d8]: structure fields
            return bytes([0x8B, 0x40 | r << 3 | s, 4 * below(16)])
        if k < 34:   # mov r32, r32
            return bytes([0x89, 0xC0 | s << 3 | r])
        if k < 42:   # push / pop
            return bytes([(0x50 if below(3) else 0x58) + r])
        if k < 52:   # call an earlier function, or through the import table
            if functions and below(3):
                target = functions[-1 - min(int(rng.expovariate(0.05)), len(functions) - 1)]
                return b"\xE8" + imm32(target - (base + len(code) + 5))
            return b"\xFF\x15" + imm32(imports[min(int(rng.expovariate(0.03)), len(imports) - 1)])
        if k < 60:   # cmp r32, imm8 / test r32, r32
            return bytes([0x83, 0xF8 | r, below(32)]) if below(2) else bytes([0x85, 0xC0 | r << 3 | r])
        if k < 70:   # short branches
            return bytes([0x70 + (4, 5, 12, 13, 14, 15)[below(6)] if below(4) else 0xEB, (2 + below(60)) & 0xFF])
        if k < 76:   # mov r32, imm32 (small numbers and addresses)
            v = below(256) if below(2) else 0x00400000 + 16 * below(0x8000)
            return bytes([0xB8 + r]) + imm32(v)
        if k < 82:   # lea r32, [ebp+d8]
            return bytes([0x8D, 0x45 | r << 3, frame_slot()])
        if k < 86:   # xor r32, r32
            return bytes([0x31, 0xC0 | r << 3 | r])
        if k < 90:   # add/sub esp, imm8
            return bytes([0x83, 0xC4 if below(2) else 0xEC, 4 * (1 + below(8))])
        if k < 94:   # movzx r32, byte [r32+d8]
            return bytes([0x0F, 0xB6, 0x40 | r << 3 | s, below(64)])
        if k < 97:   # inc / dec
            return bytes([(0x40 if below(2) else 0x48) + r])
        return bytes([0x8B, 0x05 | r << 3]) + imm32(0x00470000 + 4 * below(2048))  # mov r32, [abs32]

    code_size = size * 85 // 100
    while len(code) < code_size:
        functions.append(base + len(code))
        code += b"\x55\x89\xE5" + (bytes([0x83, 0xEC, 4 * (1 + below(16))]) if below(4) else b"")
        for _ in range(2 + below(3)):
            code.append(0x50 + regs[2 + below(4)])  # callee-saved registers
        body_end = len(code) + 12 + int(rng.expovariate(1 / 120))
        while len(code) < body_end:
            # Compilers repeat idioms: a run seen before, or a new one.
            if idioms and below(3) == 0:
                code += idioms[-1 - min(int(rng.expovariate(0.01)), len(idioms) - 1)]
            else:
                run = b"".join(instruction() for _ in range(2 + below(8)))
                if below(5) == 0:
                    idioms.append(run)
                code += run
        code += b"\x5F\x5E\x5B\xC9\xC3"[below(3):]
        while len(code) % 16:
            code.append(0xCC if below(2) else 0x90)
    del code[code_size:]
    # Data: NUL-terminated strings and tables of pointers into the code.
    while len(code) < size:
        if below(3):
            code += (" ".join(words(1 + below(6))).capitalize() + ("\n" if below(4) == 0 else "")).encode() + b"\0"
        else:
            for _ in range(4 + below(28)):
                code += imm32(functions[below(len(functions))])
    with open(path, "wb") as f:
        f.write(bytes(code[:size]))


os.makedirs(out_dir, exist_ok=True)
write_text(os.path.join(out_dir, "text.txt"))
write_code(os.path.join(out_dir, "code.bin"))
