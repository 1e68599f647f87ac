#!/usr/bin/env python3
"""Long DSD files for benchmarks, made from a short generated DSDIFF by repeating
its sound, so that minutes of music-like material cost seconds to make.

usage:
  dsd_long.py dff IN.dff TIMES OUT.dff      plain DSDIFF: the sound data TIMES over
  dsd_long.py dsf IN.dff TIMES OUT.dsf      the same sound as DSF (4096-byte blocks)
  dsd_long.py dst IN.dff TIMES OUT.dff      DSDIFF-DST: the DSTF frames TIMES over
  dsd_long.py sparse-dsf IN.dff MINUTES OUT.dsf
      a DSF header for MINUTES of IN's channels, the data a hole of that size
      (a file system hole reads as zeros: for timing sampled reads of a disc-
      length file without writing gigabytes)

Written from the DSDIFF 1.5 and DSF 1.01 layouts; IN comes from velnomar-devtool
dsd-gen or dst-encode.
"""

import struct
import sys

BLOCK = 4096
RATE = 2822400


def chunks(data, start, end):
    at = start
    while at + 12 <= end:
        cid = data[at:at + 4]
        size = struct.unpack(">Q", data[at + 4:at + 12])[0]
        yield cid, at, at + 12, size
        at += 12 + size + (size & 1)


def chunk_bytes(cid, body):
    return cid + struct.pack(">Q", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def parse(data):
    assert data[:4] == b"FRM8" and data[12:16] == b"DSD ", "not a DSDIFF file"
    out = {}
    for cid, head, body, size in chunks(data, 16, len(data)):
        out.setdefault(cid, (head, body, size))
    head, body, size = out[b"PROP"]
    channels = None
    for lid, _, lbody, _ in chunks(data, body + 4, body + size):
        if lid == b"CHNL":
            channels = struct.unpack(">H", data[lbody:lbody + 2])[0]
    return out, channels


def write_dff(data, sound_id, sound_body, out):
    parts, _ = parse(data)
    body = b"DSD "
    for cid in (b"FVER", b"PROP"):
        head, start, size = parts[cid]
        body += data[head:start + size + (size & 1)]
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(body) + 12 + len(sound_body) + (len(sound_body) & 1)) + body)
        f.write(sound_id + struct.pack(">Q", len(sound_body)))
        f.write(sound_body)
        if len(sound_body) & 1:
            f.write(b"\0")


def dsf_header(channels, per_channel):
    blocks = -(-per_channel // BLOCK)
    data_size = 12 + channels * blocks * BLOCK
    channel_type = {1: 1, 2: 2, 3: 3, 4: 4, 5: 6, 6: 7}[channels]
    fmt = (b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, channel_type, channels, RATE, 1, per_channel * 8, BLOCK, 0))
    total = 28 + 52 + data_size
    return b"DSD " + struct.pack("<QQQ", 28, total, 0) + fmt + b"data" + struct.pack("<Q", data_size), blocks


def main():
    kind, src, times, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(src, "rb") as f:
        data = f.read()
    parts, channels = parse(data)
    if kind == "sparse-dsf":
        head, _ = dsf_header(channels, RATE // 8 * 60 * times)
        with open(out, "wb") as f:
            f.write(head)
            f.truncate(len(head) + channels * -(-(RATE // 8 * 60 * times) // BLOCK) * BLOCK)
        return
    if kind == "dst":
        _, body, size = parts[b"DST "]
        frte = b""
        frames = []
        for lid, lhead, lbody, lsize in chunks(data, body, body + size):
            if lid == b"FRTE":
                count, rate = struct.unpack(">IH", data[lbody:lbody + 6])
            elif lid == b"DSTF":
                frames.append(data[lhead:lbody + lsize + (lsize & 1)])
        frte = chunk_bytes(b"FRTE", struct.pack(">IH", count * times, rate))
        write_dff(data, b"DST ", frte + b"".join(frames) * times, out)
        return
    _, body, size = parts[b"DSD "]
    sound = data[body:body + size]
    if kind == "dff":
        write_dff(data, b"DSD ", sound * times, out)
        return
    # DSF: the interleaved sound split by channel, bit order reversed (least
    # significant bit first), in 4096-byte blocks channel after channel.
    reverse = bytes(int(f"{b:08b}"[::-1], 2) for b in range(256))
    planes = [sound[c::channels].translate(reverse) * times for c in range(channels)]
    per_channel = len(planes[0])
    head, blocks = dsf_header(channels, per_channel)
    with open(out, "wb") as f:
        f.write(head)
        for k in range(blocks):
            for p in planes:
                block = p[k * BLOCK:(k + 1) * BLOCK]
                f.write(block + b"\0" * (BLOCK - len(block)))


if __name__ == "__main__":
    main()
