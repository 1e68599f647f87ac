#!/usr/bin/env python3
"""Independent walker of an SACD image's Area TOC pairs (standard library only).

For every audio area the Master TOC declares, reads the Area TOC-1 block and its
Area TOC-2 mirror, splits both into their members by the signatures of the
sectors (Area TOC sector, SACDTRL1, SACDTRL2, SACD_IGL, SACD_ACC, SACDTTxt) and
compares them member by member. Prints one line per area of each image given,
in order:

    area <n> equal
    area <n> differs <member> <byte>

where <byte> is the first differing byte counted from the member's first byte.

Layouts used:
  Master_TOC_0 (LSN 510): 2CH_TOC_1_Address bytes 64..67, 2CH_TOC_2_Address
  68..71, MC_TOC_1_Address 72..75, MC_TOC_2_Address 76..79 (big-endian LSNs).
  Area TOC sector: "TWOCHTOC" / "MULCHTOC", Area_TOC_Length bytes 10..11
  (sectors), Track_Text_Ptr 128..129, Index_List_Ptr 130..131,
  Access_List_Ptr 132..133, Track_WebLink_List_Ptr 134..135, Track_List_3_Ptr
  136..137, Set_Of_PlayLists_Ptr 138..139 (sectors from the Area TOC sector).
  Track_List_1 and Track_List_2: one sector each; ISRC_and_Genre_List two
  sectors; Access_List 32 sectors; Track_Text from its pointer up to the next
  list pointer or the end of the Area TOC.
"""
import struct
import sys

SECTOR = 2048
FIXED = {b"SACDTRL1": ("SACDTRL1", 1), b"SACDTRL2": ("SACDTRL2", 1),
         b"SACD_IGL": ("SACD_IGL", 2), b"SACD_ACC": ("SACD_ACC", 32)}


def read(f, lsn, count=1):
    f.seek(lsn * SECTOR)
    data = f.read(count * SECTOR)
    if len(data) != count * SECTOR:
        raise SystemExit("short read at LSN %d" % lsn)
    return data


def members(f, first, length, text_end):
    """(name, bytes) of each member of the block of `length` sectors at `first`."""
    out = [("area TOC", read(f, first))]
    s = 1
    while s < length:
        head = read(f, first + s)[:8]
        if head in FIXED:
            name, n = FIXED[head]
        elif head == b"SACDTTxt":
            name, n = "SACDTTxt", max(1, text_end - s)
        else:
            name, n = "area TOC list", 1
        n = min(n, length - s)
        out.append((name, read(f, first + s, n)))
        s += n
    return out


def main(path):
    with open(path, "rb") as f:
        master = read(f, 510)
        if master[:8] != b"SACDMTOC":
            raise SystemExit("no Master TOC at LSN 510")
        toc1_2ch, toc2_2ch, toc1_mc, toc2_mc = struct.unpack(">4I", master[64:80])
        number = 0
        for toc1, toc2 in ((toc1_2ch, toc2_2ch), (toc1_mc, toc2_mc)):
            if toc1 == 0:
                continue
            number += 1
            area_toc = read(f, toc1)
            length = struct.unpack(">H", area_toc[10:12])[0]
            pointers = struct.unpack(">6H", area_toc[128:140])
            text_ptr = pointers[0]
            later = [p for p in (pointers[1],) + pointers[3:] if p > text_ptr]
            text_end = min(later + [length])
            one = members(f, toc1, length, text_end)
            two = members(f, toc2, length, text_end)
            verdict = "equal"
            for (name1, bytes1), (name2, bytes2) in zip(one, two):
                if name1 != name2 or len(bytes1) != len(bytes2):
                    verdict = "differs layout"
                    break
                if bytes1 != bytes2:
                    at = next(i for i in range(len(bytes1)) if bytes1[i] != bytes2[i])
                    verdict = "differs %s %d" % (name1, at)
                    break
            if verdict == "equal" and len(one) != len(two):
                verdict = "differs layout"
            print("area %d %s" % (number, verdict))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit("usage: area_toc_mirror_walker.py IMAGE...")
    for image in sys.argv[1:]:
        main(image)
