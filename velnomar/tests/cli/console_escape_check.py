#!/usr/bin/env python3
"""Outside check of the console's terminal-safe writer (velnomar-devtool
console-escape): on random bytes the output is the same however the input is
cut into writes, decodes as strict UTF-8, and holds no C0 control (but tab and
line feed), no DEL, no C1 control, no bidirectional control (U+061C, U+200E,
U+200F, U+202A..U+202E, U+2066..U+2069) and no line or paragraph separator
(U+2028, U+2029). Standard library only.

usage: console_escape_check.py <velnomar-devtool> [seed]
"""
import random
import subprocess
import sys


def sample(rng):
    pieces = ["€", "я", "🎵", "\r", "\x1b[31m", "\x85", "\x9b", "\x7f", "\t", "\n", "A", "\u202e", "\u2066",
              "\u061c", "\u200e", "\u200f", "\u2028", "\u2029"]
    out = bytearray()
    while len(out) < 1 << 16:
        r = rng.random()
        if r < 0.5:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 16)))
        elif r < 0.8:
            out += rng.choice(pieces).encode("utf-8")
        else:
            out += rng.choice(pieces).encode("utf-8")[: rng.randint(0, 3)]
    return bytes(out)


def main():
    devtool = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    data = sample(rng)
    outputs = {}
    for chunk in (None, 1, 2, 3, 7):
        args = [devtool, "console-escape"] + ([] if chunk is None else ["--chunk", str(chunk)])
        run = subprocess.run(args, input=data, capture_output=True, check=False)
        if run.returncode != 0:
            print(f"chunk {chunk}: exit {run.returncode}: {run.stderr!r}")
            return 1
        outputs[chunk] = run.stdout
    whole = outputs[None]
    for chunk, out in outputs.items():
        if out != whole:
            print(f"chunk {chunk}: output differs from the one-write output")
            return 1
    try:
        text = whole.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        print(f"not valid UTF-8: {e}")
        return 1
    for i, ch in enumerate(text):
        o = ord(ch)
        if (o < 0x20 and ch not in "\t\n") or o == 0x7F or 0x80 <= o <= 0x9F or 0x202A <= o <= 0x202E \
                or 0x2066 <= o <= 0x2069 or o in (0x061C, 0x200E, 0x200F, 0x2028, 0x2029):
            print(f"control character U+{o:04X} at {i}")
            return 1
    if "[0x" not in text or "[ESC]" not in text or "[U+0085]" not in text or "[U+202E]" not in text \
            or "[U+200F]" not in text or "[U+2028]" not in text:
        print("the sample did not exercise the escapes")
        return 1
    print(f"ok: {len(data)} bytes in, {len(whole)} bytes out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
