#!/usr/bin/env python3
"""An independent demultiplexer of SACD disc images, for tests.

Usage: sacd_demux.py <image.iso> <2ch|mc> <track number> <out.dff>

Written from the disc layout alone: the Master TOC at LSN 510 names the area's
TOC; the Area TOC gives the Frame_Format, the channel count and the track
area's first and last LSN; Track_List_2 (two sectors after the Area TOC) gives
each track's start and length as Time_Codes. Every audio sector of the track
area is parsed (Audio_Header, Packet_Info, Frame_Info), its audio packets are
joined into frames at each Frame_Start, and each frame is tagged with the
Time_Code of its Frame_Info. The frames of the chosen track are written out as
a DSDIFF file: plain DSD in a "DSD " chunk, or DST frames in a "DST " chunk.
Standard library only; exits 1 with a reason when the image does not parse.
"""
import struct
import sys

SECTOR = 2048
FRAME_BYTES = 4704
IDS = {2: [b"SLFT", b"SRGT"], 5: [b"MLFT", b"MRGT", b"C   ", b"LS  ", b"RS  "],
       6: [b"MLFT", b"MRGT", b"C   ", b"LFE ", b"LS  ", b"RS  "]}


def fail(reason):
    print("sacd_demux: " + reason, file=sys.stderr)
    sys.exit(1)


def sector(image, lsn):
    image.seek(lsn * SECTOR)
    data = image.read(SECTOR)
    if len(data) != SECTOR:
        fail("sector %d is past the end of the image" % lsn)
    return data


def time_code_frames(b):
    return b[0] * 4500 + b[1] * 75 + b[2]


def area_frames(image, start, end, frame_format):
    """Every frame of the track area in order: (time code in frames, bytes)."""
    frames = []
    current = None
    for lsn in range(start, end + 1):
        s = sector(image, lsn)
        n_packets, n_starts, dst_coded = s[0] >> 5, (s[0] >> 2) & 7, s[0] & 1
        if n_packets == 0 or (s[0] & 2) or dst_coded != (1 if frame_format == 0 else 0):
            fail("audio sector %d has a bad Audio_Header %#04x" % (lsn, s[0]))
        infos = [struct.unpack(">H", s[1 + 2 * i:3 + 2 * i])[0] for i in range(n_packets)]
        pos = 1 + 2 * n_packets
        info_len = 4 if frame_format == 0 else 3
        codes = [time_code_frames(s[pos + info_len * i:pos + info_len * i + 3]) for i in range(n_starts)]
        pos += info_len * n_starts
        starts = 0
        for info in infos:
            frame_start, data_type, length = info >> 15, (info >> 11) & 7, info & 0x7FF
            payload = s[pos:pos + length]
            pos += length
            if pos > SECTOR:
                fail("audio sector %d: packets run past the sector" % lsn)
            if data_type != 2:
                continue
            if frame_start:
                if starts >= len(codes):
                    fail("audio sector %d: more frame starts than Frame_Info entries" % lsn)
                current = [codes[starts], bytearray()]
                frames.append(current)
                starts += 1
            if current is None:
                fail("audio sector %d: audio before the first frame start" % lsn)
            current[1] += payload
        if any(s[pos:]):
            fail("audio sector %d: stuffing is not zero" % lsn)
    return frames


def chunk(ident, body):
    pad = b"\0" if len(body) % 2 else b""
    return ident + struct.pack(">Q", len(body)) + body + pad


def dsdiff(channels, frames, dst):
    ids = IDS.get(channels)
    if ids is None:
        fail("no DSDIFF channel ids for %d channels" % channels)
    name = b"DST Encoded" if dst else b"not compressed"
    cmpr = (b"DST " if dst else b"DSD ") + bytes([len(name)]) + name
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) + \
        chunk(b"CHNL", struct.pack(">H", channels) + b"".join(ids)) + chunk(b"CMPR", cmpr)
    if dst:
        sound = chunk(b"DST ", chunk(b"FRTE", struct.pack(">IH", len(frames), 75)) +
                      b"".join(chunk(b"DSTF", bytes(f)) for f in frames))
    else:
        sound = chunk(b"DSD ", b"".join(bytes(f) for f in frames))
    return chunk(b"FRM8", b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop) + sound)


def main():
    if len(sys.argv) != 5 or sys.argv[2] not in ("2ch", "mc"):
        fail("usage: sacd_demux.py <image.iso> <2ch|mc> <track number> <out.dff>")
    path, area, track, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    with open(path, "rb") as image:
        mtoc = sector(image, 510)
        if mtoc[:8] != b"SACDMTOC":
            fail("no Master TOC at LSN 510")
        toc_lsn = struct.unpack(">I", mtoc[64:68] if area == "2ch" else mtoc[72:76])[0]
        if toc_lsn == 0:
            fail("the disc has no %s area" % area)
        toc = sector(image, toc_lsn)
        if toc[:8] != (b"TWOCHTOC" if area == "2ch" else b"MULCHTOC"):
            fail("no Area TOC at LSN %d" % toc_lsn)
        frame_format, channels = toc[21] & 0x0F, toc[32]
        n_tracks = toc[69]
        start, end = struct.unpack(">II", toc[72:80])
        if frame_format not in (0, 2, 3):
            fail("Frame_Format %d" % frame_format)
        if not 1 <= track <= n_tracks:
            fail("the area has %d tracks" % n_tracks)
        trl2 = sector(image, toc_lsn + 2)
        if trl2[:8] != b"SACDTRL2":
            fail("no Track_List_2 after the Area TOC")
        t = track - 1
        first = time_code_frames(trl2[8 + 4 * t:11 + 4 * t])
        length = time_code_frames(trl2[1028 + 4 * t:1031 + 4 * t])
        frames = [f for code, f in area_frames(image, start, end, frame_format) if first <= code < first + length]
    if len(frames) != length:
        fail("track %d should have %d frames, the sectors hold %d" % (track, length, len(frames)))
    if frame_format != 0 and any(len(f) != channels * FRAME_BYTES for f in frames):
        fail("a plain DSD frame is not %d bytes" % (channels * FRAME_BYTES))
    with open(out, "wb") as f:
        f.write(dsdiff(channels, frames, frame_format == 0))


if __name__ == "__main__":
    main()
