#!/usr/bin/env python3
"""Independent demultiplexer of a DST audio area, for the packer's tests.

Reads an area's 2048-byte audio sectors (Frame_Format 0) the way a player
would, reassembles every frame and compares it with the reference frames.

Sector layout:
  byte 0        Audio_Header: N_Packets (bits 7..5), N_Frame_Starts (4..2),
                reserved (1, zero), DST_Coded (0, one in a DST area)
  2 x N_Packets Packet_Info, big-endian 16 bits: Frame_Start (15), reserved
                (14, zero), Data_Type (13..11: 2 audio, 3 supplementary,
                7 padding), Packet_Length (10..0)
  4 x N_Frame_Starts Frame_Info: Time_Code minutes, seconds, frames, then
                Ch_Bit_1 (7), N_Sectors (6..2), Ch_Bit_2 (1), Ch_Bit_3 (0)
  then the packets back to back, then zero stuffing to 2048 bytes.
A packet with Frame_Start begins a frame (the sector's next Frame_Info
describes it); a packet without it continues the frame in progress.

Dense placement: a new sector is opened only when the one before it cannot
take one more packet with at least one byte (for a frame start: one more
packet and one more Frame_Info), or when it already holds 7 packets (7 frame
starts, for a frame start), or at a track's first frame. So a frame is split
only across sectors, never inside one, and a frame that goes on into the next
sector has filled its sector to the last byte.

Plain-DSD areas (Frame_Format 2): 3-byte Frame_Infos (a Time_Code only),
DST_Coded 0; each sector opens with a supplementary packet (Data_Type 3) that
pads the header to 32 bytes, then 2016 bytes of audio; frames are 9408 bytes,
frame k starting in sector (k / 3) x 14 + [0, 4, 9][k mod 3]; the area's last
sector holds a padding packet (Data_Type 7) with Time_Code FF FF FF.

usage: demux_oracle.py --plain SECTORS OUT
  Reassembles the frames of a plain-DSD area, writes them back to back to OUT
  and prints "sectors N" and "frames F"; exits 1 on any disagreement.

usage: demux_oracle.py --dst-dff FILE OFFSET SECTORS CHANNELS OUT
  Reads SECTORS sectors of a DST area from byte OFFSET of FILE (an area file,
  or the build's combined audio of several areas), checks every sector as
  below, joins each frame from the packet that starts it and writes the
  frames as a DSDIFF file of DST frames (the dense placement is not judged,
  since the track starts are not given) (FRM8 "DSD ": FVER, PROP with FS,
  CHNL and CMPR "DST ", then a "DST " chunk of FRTE and one DSTF per frame).
  Prints "frames F"; exits 1 on any disagreement.

usage: demux_oracle.py --frame-infos IMAGE FIRST_LSN COUNT FRAME_FORMAT
  Reads COUNT sectors of a disc image from FIRST_LSN on (the start of a Track
  Area) and prints, per Frame_Info in sector order,
    info LSN MINUTES SECONDS FRAMES DATA_TYPE [CH_BIT_1 CH_BIT_2 CH_BIT_3 N_SECTORS]
  where DATA_TYPE is that of the packet that starts the frame (the channel
  bits and N_Sectors in DST sectors only), and "stop LSN REASON" at the first
  sector whose header does not read (N_Sectors 0 or above 16 among them, as
  "stop LSN n_sectors N"), after which nothing more is read.

usage: demux_oracle.py SECTORS FRAMES CHANNELS TRACKS
  SECTORS   the packed area
  FRAMES    the reference frames: each a 4-byte big-endian length + bytes
  CHANNELS  2, 5 or 6
  TRACKS    comma-separated pause:audio frame counts, e.g. 10:200,0:150

Prints what it found and exits 0:
  sectors N
  starts S0 S1 ...        the sector in which each frame starts
  track START LENGTH      one line per track, in sectors
  max_byte_rate R         the widest span of 16 consecutive frame starts,
                          in sectors, x 2048 bytes x 75 / 15 frame periods
On any disagreement prints the reason to stderr and exits 1.
"""
import struct
import sys

SECTOR = 2048
CEILING = {2: 7, 5: 14, 6: 16}
CH_BITS = {2: (0, 0, 0), 5: (0, 0, 1), 6: (0, 1, 0)}


class Bad(Exception):
    pass


def time_code(f):
    return (f // 4500, (f // 75) % 60, f % 75)


def read_frames(path):
    data = open(path, "rb").read()
    frames, pos = [], 0
    while pos < len(data):
        (n,) = struct.unpack_from(">I", data, pos)
        pos += 4
        frames.append(data[pos:pos + n])
        pos += n
    return frames


def parse_sector(sec, number):
    b0 = sec[0]
    n_packets, n_starts = b0 >> 5, (b0 >> 2) & 7
    if b0 & 2:
        raise Bad(f"sector {number}: reserved Audio_Header bit set")
    if not b0 & 1:
        raise Bad(f"sector {number}: DST_Coded is 0 in a DST area")
    if n_packets == 0:
        raise Bad(f"sector {number}: no packets")
    pos, packets, infos = 1, [], []
    for _ in range(n_packets):
        (w,) = struct.unpack_from(">H", sec, pos)
        pos += 2
        if w & 0x4000:
            raise Bad(f"sector {number}: reserved Packet_Info bit set")
        dtype, length = (w >> 11) & 7, w & 0x7FF
        if dtype != 2:
            raise Bad(f"sector {number}: packet of Data_Type {dtype} in a DST area")
        if not 1 <= length <= 2045:
            raise Bad(f"sector {number}: Packet_Length {length}")
        packets.append((bool(w & 0x8000), length))
    for _ in range(n_starts):
        m, s, f, b = sec[pos:pos + 4]
        pos += 4
        infos.append(((m, s, f), (b >> 7) & 1, (b >> 2) & 0x1F, (b >> 1) & 1, b & 1))
    if sum(1 for start, _ in packets if start) != n_starts:
        raise Bad(f"sector {number}: N_Frame_Starts {n_starts} differs from the packets that start frames")
    end = pos + sum(length for _, length in packets)
    if end > SECTOR:
        raise Bad(f"sector {number}: header and packets pass 2048 bytes")
    if any(sec[end:]):
        raise Bad(f"sector {number}: stuffing not zero")
    return pos, packets, infos, end


def room_left(header, packets, infos, end, for_start):
    """Whether a sector as written could still take one more packet of at
    least one byte (and, for a frame start, one more Frame_Info)."""
    if len(packets) >= 7 or (for_start and len(infos) >= 7):
        return False
    return end + 2 + (4 if for_start else 0) + 1 <= SECTOR


def demux(area, channels, track_starts, dense=True):
    if len(area) % SECTOR:
        raise Bad("area is not whole sectors")
    frames = []  # each: dict(first_sector, last_sector, info, data parts, opens_sector)
    current = None
    previous = None  # the sector before this one, as parsed
    for number in range(len(area) // SECTOR):
        sec = area[number * SECTOR:(number + 1) * SECTOR]
        pos, packets, infos, end = parse_sector(sec, number)
        if previous is not None:
            opens_frame = packets[0][0]
            if not opens_frame:
                # Each chunk but a frame's last takes all the room there is.
                if previous[3] != SECTOR:
                    raise Bad(f"sector {number - 1} ends at {previous[3]} though frame {len(frames) - 1} goes on")
            elif len(frames) in track_starts:
                pass  # a track's first frame always takes a fresh sector
            elif dense and room_left(*previous, for_start=True):
                raise Bad(f"sector {number - 1} still had room for frame {len(frames)}")
        previous = (pos, packets, infos, end)
        next_info = 0
        for index, (start, length) in enumerate(packets):
            chunk = sec[pos:pos + length]
            pos += length
            if not start and index > 0:
                raise Bad(f"sector {number}: frame split inside the sector at packet {index}")
            if start:
                current = {"first": number, "last": number, "info": infos[next_info],
                           "parts": [chunk], "opens": index == 0}
                next_info += 1
                frames.append(current)
            else:
                if current is None:
                    raise Bad(f"sector {number}: continuation packet with no frame in progress")
                current["parts"].append(chunk)
                current["last"] = number
    return frames


PLAIN_FRAME = 9408


def plain_demux(area):
    if len(area) % SECTOR:
        raise Bad("area is not whole sectors")
    count = len(area) // SECTOR
    frames, starts = [], []
    for number in range(count):
        sec = area[number * SECTOR:(number + 1) * SECTOR]
        b0 = sec[0]
        n_packets, n_starts = b0 >> 5, (b0 >> 2) & 7
        if b0 & 3:
            raise Bad(f"sector {number}: reserved bit or DST_Coded set in a plain area")
        pos, packets = 1, []
        for _ in range(n_packets):
            (w,) = struct.unpack_from(">H", sec, pos)
            pos += 2
            packets.append((bool(w & 0x8000), (w >> 11) & 7, w & 0x7FF))
        infos = []
        for _ in range(n_starts):
            infos.append(tuple(sec[pos:pos + 3]))
            pos += 3
        if not packets or packets[0][1] != 3 or packets[0][0]:
            raise Bad(f"sector {number}: does not open with a supplementary packet")
        if pos + packets[0][2] != 32:
            raise Bad(f"sector {number}: header and supplementary packet take {pos + packets[0][2]} bytes, not 32")
        if sum(1 for start, _, _ in packets if start) != n_starts:
            raise Bad(f"sector {number}: N_Frame_Starts differs from the packets that start frames")
        next_info = 0
        for start, dtype, length in packets:
            chunk = sec[pos:pos + length]
            pos += length
            info = None
            if start:
                info = infos[next_info]
                next_info += 1
            if dtype == 7:
                if number != count - 1 or info != (0xFF, 0xFF, 0xFF) or any(chunk):
                    raise Bad(f"sector {number}: padding packet out of place")
                continue
            if dtype == 3:
                continue
            if dtype != 2:
                raise Bad(f"sector {number}: Data_Type {dtype}")
            if start:
                k = len(frames)
                if info != time_code(k):
                    raise Bad(f"frame {k}: Time_Code {info}, expected {time_code(k)}")
                if number != k // 3 * 14 + (0, 4, 9)[k % 3]:
                    raise Bad(f"frame {k}: starts in sector {number}")
                frames.append(bytearray())
            elif not frames:
                raise Bad(f"sector {number}: audio before the first frame start")
            frames[-1] += chunk
        if pos > SECTOR or any(sec[pos:]):
            raise Bad(f"sector {number}: packets overrun or stuffing not zero")
    if count and not any(dtype == 7 for _, dtype, _ in packets):
        raise Bad("the last sector holds no padding packet")
    for k, f in enumerate(frames):
        if len(f) != PLAIN_FRAME:
            raise Bad(f"frame {k}: {len(f)} bytes")
    return count, frames


def plain_main(argv):
    try:
        count, frames = plain_demux(open(argv[2], "rb").read())
    except Bad as e:
        print(f"demux_oracle: {e}", file=sys.stderr)
        return 1
    with open(argv[3], "wb") as out:
        for f in frames:
            out.write(f)
    print(f"sectors {count}")
    print(f"frames {len(frames)}")
    return 0


def header_infos(sec, frame_format):
    """The (data type, Frame_Info) of every frame start of one sector; raises
    Bad when the header does not read."""
    b0 = sec[0]
    if frame_format not in (0, 2, 3):
        raise Bad("frame_format")
    if b0 & 2:
        raise Bad("reserved")
    if (b0 & 1) != (1 if frame_format == 0 else 0):
        raise Bad("dst_coded")
    n_packets, n_starts = b0 >> 5, (b0 >> 2) & 7
    if n_packets == 0:
        raise Bad("no_packets")
    pos, starts = 1, []
    for _ in range(n_packets):
        (w,) = struct.unpack_from(">H", sec, pos)
        pos += 2
        dtype, length = (w >> 11) & 7, w & 0x7FF
        if w & 0x4000 or dtype not in (2, 3, 7) or not 1 <= length <= 2045:
            raise Bad("packet_info")
        if w & 0x8000:
            starts.append(dtype)
    infos = []
    for _ in range(n_starts):
        width = 4 if frame_format == 0 else 3
        if pos + width > SECTOR:
            raise Bad("overrun")
        field = sec[pos:pos + width]
        pos += width
        if frame_format == 0:
            n_sectors = (field[3] >> 2) & 0x1F
            if not 1 <= n_sectors <= 16:
                raise Bad(f"n_sectors {n_sectors}")
            infos.append((field[0], field[1], field[2], field[3] >> 7, (field[3] >> 1) & 1, field[3] & 1, n_sectors))
        else:
            infos.append(tuple(field))
    return list(zip(starts + [None] * (len(infos) - len(starts)), infos))


def frame_infos_main(argv):
    image, first, count, frame_format = argv[2], int(argv[3]), int(argv[4]), int(argv[5])
    with open(image, "rb") as f:
        for lsn in range(first, first + count):
            f.seek(lsn * SECTOR)
            sec = f.read(SECTOR)
            if len(sec) != SECTOR:
                print(f"stop {lsn} short")
                return 0
            try:
                for dtype, info in header_infos(sec, frame_format):
                    print("info", lsn, *info[:3], dtype if dtype is not None else "-", *info[3:])
            except Bad as e:
                print(f"stop {lsn} {e}")
                return 0
    return 0


CHANNEL_IDS = {2: [b"SLFT", b"SRGT"], 5: [b"MLFT", b"MRGT", b"C   ", b"LS  ", b"RS  "],
               6: [b"MLFT", b"MRGT", b"C   ", b"LFE ", b"LS  ", b"RS  "]}


def chunk(ck_id, body):
    """A DSDIFF chunk: 4-byte id, 8-byte big-endian size, body, a pad byte to even."""
    return ck_id + struct.pack(">Q", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def dst_dff(channels, frames):
    name = b"DST Encoded"
    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) \
        + chunk(b"CHNL", struct.pack(">H", channels) + b"".join(CHANNEL_IDS[channels])) \
        + chunk(b"CMPR", b"DST " + bytes([len(name)]) + name)
    sound = chunk(b"FRTE", struct.pack(">IH", len(frames), 75)) + b"".join(chunk(b"DSTF", f) for f in frames)
    return chunk(b"FRM8", b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop)
                 + chunk(b"DST ", sound))


def dst_dff_main(argv):
    path, offset, count, channels, out = argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6]
    with open(path, "rb") as f:
        f.seek(offset)
        area = f.read(count * SECTOR)
    try:
        if len(area) != count * SECTOR:
            raise Bad(f"the file holds {len(area)} bytes from {offset}, not {count} sectors")
        if channels not in CHANNEL_IDS:
            raise Bad(f"{channels} channels")
        # Track starts are not known here: a fresh sector at one is not judged.
        frames = [b"".join(fr["parts"]) for fr in demux(area, channels, set(), dense=False)]
    except Bad as e:
        print(f"demux_oracle: {e}", file=sys.stderr)
        return 1
    with open(out, "wb") as f:
        f.write(dst_dff(channels, frames))
    print(f"frames {len(frames)}")
    return 0


def main(argv):
    if len(argv) == 7 and argv[1] == "--dst-dff":
        return dst_dff_main(argv)
    if len(argv) == 6 and argv[1] == "--frame-infos":
        return frame_infos_main(argv)
    if len(argv) == 4 and argv[1] == "--plain":
        return plain_main(argv)
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    area = open(argv[1], "rb").read()
    reference = read_frames(argv[2])
    channels = int(argv[3])
    tracks = [tuple(int(x) for x in t.split(":")) for t in argv[4].split(",")]
    track_starts, cursor = set(), 0
    for pause, audio in tracks:
        track_starts.add(cursor + pause)
        cursor += pause + audio
    try:
        frames = demux(area, channels, track_starts)
        if len(frames) != len(reference):
            raise Bad(f"found {len(frames)} frames, expected {len(reference)}")
        for i, (fr, ref) in enumerate(zip(frames, reference)):
            if b"".join(fr["parts"]) != ref:
                raise Bad(f"frame {i}: bytes differ from the reference")
            tc, b1, n_sectors, b2, b3 = fr["info"]
            if tc != time_code(i):
                raise Bad(f"frame {i}: Time_Code {tc}, expected {time_code(i)}")
            if (b1, b2, b3) != CH_BITS[channels]:
                raise Bad(f"frame {i}: channel bits {(b1, b2, b3)}")
            if n_sectors != fr["last"] - fr["first"] + 1:
                raise Bad(f"frame {i}: N_Sectors {n_sectors}, spans {fr['last'] - fr['first'] + 1}")
            if n_sectors > CEILING[channels]:
                raise Bad(f"frame {i}: N_Sectors {n_sectors} above {CEILING[channels]}")
        placements, cursor = [], 0
        for k, (pause, audio) in enumerate(tracks):
            first, last = cursor + pause, cursor + pause + audio - 1
            if not frames[first]["opens"]:
                raise Bad(f"track {k}: first frame {first} does not open its sector")
            placements.append({"start_sector": frames[first]["first"],
                               "length_sectors": frames[last]["last"] - frames[first]["first"] + 1})
            cursor = last + 1
    except Bad as e:
        print(f"demux_oracle: {e}", file=sys.stderr)
        return 1
    print(f"sectors {len(area) // SECTOR}")
    print("starts " + " ".join(str(f["first"]) for f in frames))
    for p in placements:
        print(f"track {p['start_sector']} {p['length_sectors']}")
    spans = [frames[w]["first"] - frames[w - 15]["first"] for w in range(15, len(frames))]
    print(f"max_byte_rate {max(spans, default=0) * 2048 * 75 // 15}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
