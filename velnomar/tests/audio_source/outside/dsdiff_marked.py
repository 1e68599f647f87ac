#!/usr/bin/env python3
"""Writes DSDIFF track files straight from the DSDIFF 1.5 layout, independent of
the program's own writers: for each case an unmarked file and the same audio
with a DIIN chunk of MARK markers (before or after the sound chunk).

usage: dsdiff_marked.py <out-dir>
Prints one line per case: "<marked path> <unmarked path>".
"""
import os
import random
import struct
import sys

RATE = 2822400
FRAME = 4704  # bytes per channel in 1/75 s


def chunk(ck_id, body):
    data = ck_id + struct.pack(">Q", len(body)) + body
    return data + (b"\0" if len(body) % 2 else b"")


def mark(frame, mark_type, flags=0, text=b""):
    # hours u16, minutes u8, seconds u8, samples u32, offset i32, markType u16,
    # markChannel u16, TrackFlags u16, count u32, markerText (padded to even)
    seconds_total, rest = divmod(frame, 75)
    hours, rem = divmod(seconds_total, 3600)
    minutes, seconds = divmod(rem, 60)
    body = struct.pack(">HBBIiHHHI", hours, minutes, seconds, rest * (RATE // 75), 0, mark_type, 0, flags, len(text))
    body += text + (b"\0" if len(text) % 2 else b"")
    return chunk(b"MARK", body)


def dsdiff(channels, sound, diin=None, diin_first=False):
    ids = [b"SLFT", b"SRGT", b"C   ", b"LFE ", b"LS  ", b"RS  "][:channels]
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", RATE))
    prop += chunk(b"CHNL", struct.pack(">H", channels) + b"".join(ids))
    name = b"not compressed"
    prop += chunk(b"CMPR", b"DSD " + bytes([len(name)]) + name + (b"\0" if (len(name) + 1) % 2 else b""))
    parts = [chunk(b"FVER", struct.pack(">I", 0x01050000)), chunk(b"PROP", prop)]
    sound_chunk = chunk(b"DSD ", sound)
    if diin is not None and diin_first:
        parts.append(chunk(b"DIIN", diin))
    parts.append(sound_chunk)
    if diin is not None and not diin_first:
        parts.append(chunk(b"DIIN", diin))
    body = b"DSD " + b"".join(parts)
    return b"FRM8" + struct.pack(">Q", len(body)) + body


def main():
    out = sys.argv[1]
    rng = random.Random(16)
    cases = [
        # name, channels, bytes per channel, markers, DIIN before the sound
        ("whole", 2, 40 * FRAME, [mark(0, 0)], True),
        ("partial", 2, 40 * FRAME + 300, [mark(10, 0, 0x01, b"intro")], False),
        ("program", 2, 73 * FRAME + 1, [mark(0, 2), mark(5, 0), mark(30, 4)], False),
        ("six", 6, 12 * FRAME + 4000, [mark(3, 0, 0x01)], True),
    ]
    for name, channels, per_channel, marks, first in cases:
        sound = bytes(rng.getrandbits(8) for _ in range(channels * per_channel))
        plain = os.path.join(out, name + "_plain.dff")
        marked = os.path.join(out, name + "_marked.dff")
        with open(plain, "wb") as f:
            f.write(dsdiff(channels, sound))
        with open(marked, "wb") as f:
            f.write(dsdiff(channels, sound, b"".join(marks), first))
        print(marked, plain)


if __name__ == "__main__":
    main()
