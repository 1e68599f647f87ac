#!/usr/bin/python3
"""Writes a two-channel DSDIFF Edited Master from the DSDIFF layout alone.

usage: write_edited_master.py <out.dff> <frames> <second-track-start-frame>

FRM8 "DSD " holds FVER 1.5.0.0, PROP "SND " (FS 2822400, CHNL SLFT SRGT,
CMPR "DSD ", ABSS 00:00:00+0, LSCO 0), the "DSD " sound chunk (a repeating
byte pattern, 4704 bytes per channel and frame), and DIIN with EMID and four
MARK chunks: ProgramStart and TrackStart at frame 0, TrackStart at the given
frame, TrackStop at the last frame. Every multi-byte field is big-endian and
every chunk with an odd size is followed by a zero pad byte.
"""
import struct
import sys

FRAME_SAMPLES = 37632  # one 1/75 s frame at 2 822 400 Hz
BYTES_PER_CHANNEL_FRAME = 4704


def chunk(ck_id, body):
    assert len(ck_id) == 4
    out = ck_id + struct.pack(">Q", len(body)) + body
    if len(body) % 2:
        out += b"\x00"
    return out


def mark(frame, mark_type, text=b""):
    seconds_total, rest = divmod(frame, 75)
    hours, rem = divmod(seconds_total, 3600)
    minutes, seconds = divmod(rem, 60)
    body = struct.pack(">HBBIiHHHI", hours, minutes, seconds, rest * FRAME_SAMPLES, 0, mark_type, 0, 0, len(text))
    body += text
    if len(text) % 2:
        body += b"\x00"
    return chunk(b"MARK", body)


def main():
    out, frames, second = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    channels = 2
    fs = chunk(b"FS  ", struct.pack(">I", 2822400))
    chnl = chunk(b"CHNL", struct.pack(">H", channels) + b"SLFT" + b"SRGT")
    name = b"not compressed"
    cmpr = chunk(b"CMPR", b"DSD " + bytes([len(name)]) + name)
    abss = chunk(b"ABSS", struct.pack(">HBBI", 0, 0, 0, 0))
    lsco = chunk(b"LSCO", struct.pack(">H", 0))
    prop = chunk(b"PROP", b"SND " + fs + chnl + cmpr + abss + lsco)
    pattern = bytes((0x69, 0x96, 0x5A, 0xA5))
    sound_len = frames * BYTES_PER_CHANNEL_FRAME * channels
    sound = chunk(b"DSD ", (pattern * (sound_len // 4 + 1))[:sound_len])
    diin = chunk(b"DIIN", chunk(b"EMID", b"velnomar-outside-check")
                 + mark(0, 2) + mark(0, 0, b"one") + mark(second, 0, b"two") + mark(frames, 1))
    fver = chunk(b"FVER", bytes((1, 5, 0, 0)))
    body = b"DSD " + fver + prop + sound + diin
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body)) + body)


if __name__ == "__main__":
    main()
