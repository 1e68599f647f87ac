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
  dsd_long.py em IN.dff TIMES TRACKS OUT.dff
      a six-channel DST Edited Master: IN's DSTF frames TIMES over, a DSTI
      frame index, and a DIIN whose markers cut the sound into TRACKS tracks
      of (nearly) equal length

Written from the DSDIFF 1.5, DSDIFF Edited Master and DSF 1.01 layouts; IN
comes from velnomar-devtool dsd-gen or dst-encode.
"""

import struct
import sys

BLOCK = 4096
RATE = 2822400
FRAME_RATE = 75  # DST frames a second
FRAME_SAMPLES = RATE // FRAME_RATE
SIX_CHANNELS = (b"MLFT", b"MRGT", b"C   ", b"LFE ", b"LS  ", b"RS  ")
TRACK_START, TRACK_STOP, PROGRAM_START = 0, 1, 2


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


def dst_frames(data, parts):
    """The DSTF sub-chunks of IN's DST sound chunk, each with its header and pad byte."""
    _, body, size = parts[b"DST "]
    return [data[lhead:lbody + lsize + (lsize & 1)]
            for lid, lhead, lbody, lsize in chunks(data, body, body + size) if lid == b"DSTF"]


def mark(frame, mark_type, text):
    """A MARK local chunk at a frame boundary, on all channels (markChannel 0), no TrackFlags."""
    seconds, rest = divmod(frame, FRAME_RATE)
    hours, seconds = divmod(seconds, 3600)
    minutes, seconds = divmod(seconds, 60)
    return chunk_bytes(b"MARK", struct.pack(">HBBIiHHHI", hours, minutes, seconds, rest * FRAME_SAMPLES, 0,
                                            mark_type, 0, 0, len(text)) + text)


def write_em(data, parts, channels, times, tracks, out):
    assert channels == len(SIX_CHANNELS), "the Edited Master mode takes a six-channel IN"
    frames = dst_frames(data, parts) * times
    count = len(frames)
    prop = chunk_bytes(b"PROP", b"SND "
                       + chunk_bytes(b"FS  ", struct.pack(">I", RATE))
                       + chunk_bytes(b"CHNL", struct.pack(">H", channels) + b"".join(SIX_CHANNELS))
                       + chunk_bytes(b"CMPR", b"DST " + bytes([11]) + b"DST Encoded")
                       + chunk_bytes(b"ABSS", struct.pack(">HBBI", 0, 0, 0, 0)))
    head = b"DSD " + chunk_bytes(b"FVER", struct.pack(">I", 0x01050000)) + prop
    dst = chunk_bytes(b"FRTE", struct.pack(">IH", count, FRAME_RATE)) + b"".join(frames)
    # Each DSTI entry: where the frame's DSTF body starts in the file (past the
    # FRM8 header, what precedes the sound chunk, its header and FRTE) and its size.
    index = []
    at = 12 + len(head) + 12 + 12 + 6
    for f in frames:
        size = struct.unpack(">Q", f[4:12])[0]
        index.append(struct.pack(">QI", at + 12, size))
        at += len(f)
    marks = [mark(0, PROGRAM_START, b"")]
    marks += [mark(k * count // tracks, TRACK_START, b"Track %d" % (k + 1)) for k in range(tracks)]
    marks.append(mark(count, TRACK_STOP, b""))
    tail = chunk_bytes(b"DSTI", b"".join(index)) + chunk_bytes(b"DIIN", b"".join(marks))
    with open(out, "wb") as f:
        f.write(b"FRM8" + struct.pack(">Q", len(head) + 12 + len(dst) + len(tail)) + head)
        f.write(b"DST " + struct.pack(">Q", len(dst)))
        f.write(dst)
        f.write(tail)


def dsf_header(channels, per_channel):
    blocks = -(-per_channel // BLOCK)
    data_size = 12 + channels * blocks * BLOCK
    channel_type = {1: 1, 2: 2, 3: 3, 4: 4, 5: 6, 6: 7}[channels]
    fmt = (b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, channel_type, channels, RATE, 1, per_channel * 8, BLOCK, 0))
    total = 28 + 52 + data_size
    return b"DSD " + struct.pack("<QQQ", 28, total, 0) + fmt + b"data" + struct.pack("<Q", data_size), blocks


def main():
    kind, src, times, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[-1]
    with open(src, "rb") as f:
        data = f.read()
    parts, channels = parse(data)
    if kind == "em":
        write_em(data, parts, channels, times, int(sys.argv[4]), out)
        return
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
