#!/usr/bin/env python3
"""DSDIFF edits and counts for the channels command's tests, written from the
DSDIFF 1.5 layout (big-endian chunks: 4-byte id, 8-byte size, data, a pad byte
after an odd size), independent of the program's own reader and the test kit.

usage:
  dff_patch.py set-ids FILE ID,ID,...        replace the CHNL channel ids (same count)
  dff_patch.py add-trackstart FILE FLAGS     append a DIIN with one TrackStart MARK at 0
  dff_patch.py count-dstf FILE               print the number of DSTF chunks
"""

import struct
import sys


def chunks(data, start, end):
    """(id, header offset, data offset, size) of the chunks in data[start:end]."""
    out = []
    at = start
    while at + 12 <= end:
        cid = data[at:at + 4]
        size = struct.unpack(">Q", data[at + 4:at + 12])[0]
        out.append((cid, at, at + 12, size))
        at += 12 + size + (size & 1)
    return out


def top(data):
    if data[:4] != b"FRM8" or data[12:16] != b"DSD ":
        sys.exit("not a DSDIFF file")
    return chunks(data, 16, len(data))


def set_ids(data, ids):
    for cid, _, body, size in top(data):
        if cid != b"PROP":
            continue
        for lid, _, lbody, lsize in chunks(data, body + 4, body + size):
            if lid != b"CHNL":
                continue
            count = struct.unpack(">H", data[lbody:lbody + 2])[0]
            if count != len(ids):
                sys.exit(f"the file has {count} channels, {len(ids)} ids given")
            for k, name in enumerate(ids):
                data[lbody + 2 + 4 * k:lbody + 6 + 4 * k] = name.encode("ascii").ljust(4)[:4]
            return data
    sys.exit("no CHNL chunk")


def add_trackstart(data, flags):
    # MARK: hours u16, minutes u8, seconds u8, samples u32, offset i32, markType
    # u16 (0 TrackStart), markChannel u16, TrackFlags u16, count u32, no text.
    mark = struct.pack(">HBBIiHHHI", 0, 0, 0, 0, 0, 0, 0, flags, 0)
    diin_body = b"MARK" + struct.pack(">Q", len(mark)) + mark
    data += b"DIIN" + struct.pack(">Q", len(diin_body)) + diin_body
    data[4:12] = struct.pack(">Q", len(data) - 12)
    return data


def count_dstf(data):
    for cid, _, body, size in top(data):
        if cid == b"DST ":
            return sum(1 for lid, *_ in chunks(data, body, body + size) if lid == b"DSTF")
    return 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    command, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if command == "count-dstf":
        print(count_dstf(data))
        return
    if command == "set-ids":
        data = set_ids(data, sys.argv[3].split(","))
    elif command == "add-trackstart":
        data = add_trackstart(data, int(sys.argv[3]))
    else:
        sys.exit(__doc__)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
