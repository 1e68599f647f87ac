#!/usr/bin/python3
"""Writes a DSDIFF Edited Master from the DSDIFF layout alone.

usage: write_em_markers.py <out.dff> <channels> <frames> <artist> <title> <type@frame>...

FRM8 "DSD " holds FVER 1.5.0.0, PROP "SND " (FS 2822400, CHNL with the usual
identifiers for 2, 5 or 6 channels and numbered ones (C000 ...) for any other
count, CMPR "DSD "), the "DSD " sound chunk (a
repeating byte pattern, 4704 bytes per channel and frame), and a DIIN chunk
with EMID, DIAR (the artist, UTF-8), DITI (the title, UTF-8) and one MARK per
marker argument (markType@frame, e.g. 0@150 for a TrackStart at frame 150).
An empty artist or title leaves its chunk out. Every multi-byte field is
big-endian; a chunk of odd size is followed by a zero pad byte.
"""
import struct
import sys

FRAME_SAMPLES = 37632  # one 1/75 s frame at 2 822 400 Hz
BYTES_PER_CHANNEL_FRAME = 4704
IDS = {2: [b"SLFT", b"SRGT"], 5: [b"SLFT", b"SRGT", b"C   ", b"LS  ", b"RS  "],
       6: [b"SLFT", b"SRGT", b"C   ", b"LFE ", b"LS  ", b"RS  "]}


def chunk(ck_id, body):
    out = ck_id + struct.pack(">Q", len(body)) + body
    return out + (b"\x00" if len(body) % 2 else b"")


def text_chunk(ck_id, text):
    raw = text.encode("utf-8")
    body = struct.pack(">I", len(raw)) + raw
    return chunk(ck_id, body + (b"\x00" if len(raw) % 2 else b""))


def mark(frame, mark_type):
    seconds_total, rest = divmod(frame, 75)
    hours, rem = divmod(seconds_total, 3600)
    minutes, seconds = divmod(rem, 60)
    # hours, minutes, seconds, samples, offset, markType, markChannel, TrackFlags, count
    return chunk(b"MARK", struct.pack(">HBBIiHHHI", hours, minutes, seconds, rest * FRAME_SAMPLES, 0, mark_type,
                                      0, 0, 0))


def main():
    out, channels, frames, artist, title = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    marks = [tuple(int(v) for v in m.split("@")) for m in sys.argv[6:]]
    fs = chunk(b"FS  ", struct.pack(">I", 2822400))
    ids = IDS.get(channels, [b"C%03d" % k for k in range(channels)])
    chnl = chunk(b"CHNL", struct.pack(">H", channels) + b"".join(ids))
    name = b"not compressed"
    cmpr = chunk(b"CMPR", b"DSD " + bytes([len(name)]) + name + (b"\x00" if (len(name) + 1) % 2 else b""))
    prop = chunk(b"PROP", b"SND " + fs + chnl + cmpr)
    pattern = bytes((0x69, 0x96, 0x5A, 0xA5))
    sound_len = frames * BYTES_PER_CHANNEL_FRAME * channels
    sound = chunk(b"DSD ", (pattern * (sound_len // 4 + 1))[:sound_len])
    diin_body = chunk(b"EMID", b"velnomar-outside-em")
    if artist:
        diin_body += text_chunk(b"DIAR", artist)
    if title:
        diin_body += text_chunk(b"DITI", title)
    for mark_type, frame in marks:
        diin_body += mark(frame, mark_type)
    fver = chunk(b"FVER", bytes((1, 5, 0, 0)))
    body = b"DSD " + fver + prop + sound + chunk(b"DIIN", diin_body)
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)


if __name__ == "__main__":
    main()
