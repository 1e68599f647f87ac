#!/usr/bin/env python3
"""An independent reading of an SACD image, held against a disc-doc report.

Usage: disc_doc_walk.py <image.iso> <report.txt> [<report.txt> ...]

Written from the sector layouts alone (the Master TOC at LSN 510 and its
copies at 520 and 530, their Master_Text and Manuf_Info sectors, each area's
TOC-1 and TOC-2 block with Track_List_1, Track_List_2, the ISRC_and_Genre_List,
the Access_List, the Track_Text, the Index_List and the Track_WebLink_List,
and audio sector headers) and from the report's notation: every row is
"+offset length B  name type section value", a value being a decimal number,
a Time_Code m:ss:ff, a hex flag byte, or raw bytes (all zero, printable text
between double quotes, or the first eight bytes in hex). For every block the
reports show at the LSN of one of these structures, and for every audio sector
block, the rows this script reads from the image must be exactly the rows the
report prints: names, offsets, lengths, type texts, sections, values, alias
marks and the bit rows under flag bytes. Bytes no field names are reproduced
the way the report names them (unclaimed, reserved text area).

On success prints one JSON object (what the disc holds: texts decoded, track
lengths, ISRCs, links, index marks, the audio sectors compared) and exits 0;
on a disagreement prints every one of them to standard error and exits 1.
Standard library only.
"""
import json
import re
import struct
import sys

SECTOR = 2048
TWO_BYTE_SETS = {3, 4, 5, 6}  # RIS-506, KS C 5601, GB 2312, Big5
CODECS = {1: "ascii", 2: "latin-1", 3: "shift_jis", 4: "euc_kr", 5: "gbk", 6: "big5", 7: "latin-1"}


# ---- the report's notation ------------------------------------------------------------

def bytes_text(b):
    if not b:
        return ""
    if all(x == 0 for x in b):
        return "all zero (%d B)" % len(b)
    if all(0x20 <= x <= 0x7E for x in b):
        return '"' + b.decode("ascii") + '"'
    text = " ".join("%02X" % x for x in b[:8])
    if len(b) > 8:
        text += " ... (%d B)" % len(b)
    return text


def time_code(b):
    if b[0] == 0xFF and b[1] == 0xFF and b[2] == 0xFF:
        return "$FF:$FF:$FF (no valid Time_Code)"
    return "%d:%02d:%02d" % (b[0], b[1], b[2])


def be(b):
    return int.from_bytes(b, "big")


class Rows:
    """The rows of one block as this script reads them."""

    def __init__(self, data):
        self.data = data
        self.rows = []

    def add(self, name, type_text, section, offset, length, value=None, bits=()):
        b = self.data[offset:offset + length]
        if value is None:
            value = self.value(type_text, b, length)
        self.rows.append({"name": name, "type": type_text, "section": section, "offset": offset,
                          "length": length, "value": value, "bits": list(bits), "alias": False})

    def value(self, type_text, b, length):
        if len(b) < length:
            return bytes_text(b) if not type_text.startswith(("Uint", "Spec", "FS_", "Date")) else ""
        if type_text.startswith("Spec_Version"):
            return "%d.%02d" % (b[0], b[1])
        if type_text.startswith("Uint32") and length == 4:
            return str(be(b))
        if type_text == "FS_Code":
            return "4 (64 x 44100 Hz)" if b[0] == 4 else "%d (reserved for future use)" % b[0]
        if type_text.startswith("Uint8") and length == 1:
            return str(b[0])
        if type_text.startswith("Uint16") and length == 2:
            return str(be(b))
        if type_text == "Date" and length == 4:
            y = be(b[0:2])
            if y == 0 and b[2] == 0 and b[3] == 0:
                return "not used (all zero)"
            return "%04d-%02d-%02d" % (y, b[2], b[3])
        if length == 1 and type_text in FLAG_BYTES:
            return "0x%02X" % b[0]
        return bytes_text(b)

    def reserved(self, section, offset, length):
        self.add("Reserved", "Uint8 = 0", section, offset, length)

    def time_code(self, name, section, offset):
        self.add(name, "Time_Code", section, offset, 3, time_code(self.data[offset:offset + 3]))

    def close(self, length, gap=None):
        """Orders the rows, marks aliases and names the bytes no row names."""
        rows = sorted(self.rows, key=lambda r: (r["offset"], r["alias"]))
        out, end = [], 0
        for r in rows:
            if r["offset"] < end:
                r["alias"] = True
                out.append(r)
                continue
            if r["offset"] > end:
                out.append(self.gap_row(end, r["offset"], gap))
            out.append(r)
            end = r["offset"] + r["length"]
        if end < length:
            out.append(self.gap_row(end, length, gap))
        return out

    def gap_row(self, start, end, gap):
        name, type_text, section = (gap(start) if gap else None) or ("(unclaimed)", "", "")
        return {"name": name, "type": type_text, "section": section, "offset": start, "length": end - start,
                "value": bytes_text(self.data[start:end]), "bits": [], "alias": False}


def bits(spec, word):
    """spec: (name, section, high, low) groups; the report's bit rows."""
    out = []
    for name, section, high, low in spec:
        label = "b%d" % high if high == low else "b%d..b%d" % (high, low)
        out.append((label, name, section, (word >> low) & ((1 << (high - low + 1)) - 1)))
    return out


FLAG_BYTES = {
    "Disc_Flags": [("Hybr", "§3.1.1.3.5.1", 7, 7), ("Reserved", "§3.1.1.3.5", 6, 0)],
    "Area_Flags": [("Reserved", "§3.2.1.2.3", 7, 4), ("Frame_Format", "§3.2.1.2.3.1", 3, 0)],
    "Area_Config": [("Extra_Setting", "§3.2.1.2.5.1", 7, 5), ("Loudspeaker_Config", "§3.2.1.2.5.2", 4, 0)],
    "Area_Flags_2": [], "Track_Pic_Presence": [], "Track_Txt_Sub_Presence": [],
}


# ---- the structures ------------------------------------------------------------------------

MASTER_TOC = [
    ("Master_TOC_Signature", 'String "SACDMTOC"', "§3.1.1.1.1", 0, 8),
    ("Spec_Version", "Spec_Version", "§3.1.1.1.2", 8, 2),
    ("Reserved", "Uint8 = 0", "§3.1.1.1", 10, 6),
    ("Album_Set_Size", "Uint16", "§3.1.1.2.1", 16, 2),
    ("Album_Sequence_Number", "Uint16", "§3.1.1.2.2", 18, 2),
    ("Reserved", "Uint8 = 0", "§3.1.1.2", 20, 4),
    ("Album_Catalog_Number", "String", "§3.1.1.2.3", 24, 16),
    ("Album_Genre", "Genre4", "§3.1.1.2.4", 40, 16),
    ("Reserved", "Uint8 = 0", "§3.1.1.2", 56, 8),
    ("2CH_TOC_1_Address", "Uint32 (0 or 544)", "§3.1.1.3.1", 64, 4),
    ("2CH_TOC_2_Address", "Uint32", "§3.1.1.3.2", 68, 4),
    ("MC_TOC_1_Address", "Uint32", "§3.1.1.3.3", 72, 4),
    ("MC_TOC_2_Address", "Uint32", "§3.1.1.3.4", 76, 4),
    ("Disc_Flags", "Disc_Flags", "§3.1.1.3.5", 80, 1),
    ("Reserved", "Uint8 = 0", "§3.1.1.3", 81, 3),
    ("2CH_TOC_Length", "Uint16 (0 or 5..)", "§3.1.1.3.6", 84, 2),
    ("MC_TOC_Length", "Uint16 (0 or 37..)", "§3.1.1.3.7", 86, 2),
    ("Disc_Catalog_Number", "String", "§3.1.1.3.8", 88, 16),
    ("Disc_Genre", "Genre4", "§3.1.1.3.9", 104, 16),
    ("Disc_Date", "Date", "§3.1.1.3.10", 120, 4),
    ("Reserved", "Uint8 = 0", "§3.1.1.3", 124, 4),
    ("Text_Channels", "Text_Channels", "§3.1.1.4", 128, 40),
    ("Disc_WebLink_Info", "Disc_WebLink_Info", "§3.1.1.5", 168, 128),
    ("Disc_Info_2", "Disc_Info_2", "§3.1.1.6", 296, 64),
    ("Reserved", "Uint8 = 0", "§3.1.1", 360, 1688),
]

MASTER_TEXT_ITEMS = ["Album_Title", "Album_Artist", "Album_Publisher", "Album_Copyright",
                     "Album_Title_Phonetic", "Album_Artist_Phonetic", "Album_Publisher_Phonetic",
                     "Album_Copyright_Phonetic", "Disc_Title", "Disc_Artist", "Disc_Publisher", "Disc_Copyright",
                     "Disc_Title_Phonetic", "Disc_Artist_Phonetic", "Disc_Publisher_Phonetic",
                     "Disc_Copyright_Phonetic"]

AREA_TOC = [
    ("Area_TOC_Signature", 'String "TWOCHTOC"/"MULCHTOC"', "§3.2.1.1.1", 0, 8),
    ("Spec_Version", "Spec_Version", "§3.2.1.1.2", 8, 2),
    ("Area_TOC_Length", "Uint16 (5..)", "§3.2.1.1.3", 10, 2),
    ("Reserved", "Uint8 = 0", "§3.2.1.1", 12, 4),
    ("Max_Byte_Rate", "Uint32", "§3.2.1.2.1", 16, 4),
    ("FS_Code", "FS_Code", "§3.2.1.2.2", 20, 1),
    ("Area_Flags", "Area_Flags", "§3.2.1.2.3", 21, 1),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 22, 10),
    ("N_Channels", "Uint8 (2, 5, 6)", "§3.2.1.2.4", 32, 1),
    ("Area_Config", "Area_Config", "§3.2.1.2.5", 33, 1),
    ("Max_Available_Channels", "Uint8 (0..6)", "§3.2.1.2.6", 34, 1),
    ("Area_Mute_Flags", "Uint8", "§3.2.1.2.7", 35, 1),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 36, 12),
    ("Area_Copy_Management", "Area_Copy_Management", "§3.2.1.2.8", 48, 1),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 49, 15),
    ("Total_Area_Play_Time", "Time_Code", "§3.2.1.2.9", 64, 3),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 67, 1),
    ("Track_Offset", "Uint8 (0..255)", "§3.2.1.2.10", 68, 1),
    ("N_Tracks", "Uint8 (1..255)", "§3.2.1.2.11", 69, 1),
    ("First_Bonus_Track_Number", "Uint8", "§3.2.1.2.12", 70, 1),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 71, 1),
    ("Track_Area_Start_Address", "Uint32", "§3.2.1.2.13", 72, 4),
    ("Track_Area_End_Address", "Uint32", "§3.2.1.2.14", 76, 4),
    ("Text_Channels", "Text_Channels", "§3.2.1.2.15", 80, 40),
    ("Reserved", "Uint8 = 0", "§3.2.1.2", 120, 8),
    ("Track_Text_Ptr", "Uint16 (0, 5, 37)", "§3.2.1.3.1", 128, 2),
    ("Index_List_Ptr", "Uint16", "§3.2.1.3.2", 130, 2),
    ("Access_List_Ptr", "Uint16 (0 or 5)", "§3.2.1.3.3", 132, 2),
    ("Track_WebLink_List_Ptr", "Uint16", "§3.2.1.3.4", 134, 2),
    ("Track_List_3_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.5", 136, 2),
    ("Set_Of_PlayLists_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.6", 138, 2),
    ("Reserved", "Uint8 = 0", "§3.2.1.3", 140, 4),
]

AREA_TEXT = [("Area_Description_Ptr", "§3.2.1.4.1", "Area_Description", "§3.2.1.4.5"),
             ("Area_Copyright_Ptr", "§3.2.1.4.2", "Area_Copyright", "§3.2.1.4.6"),
             ("Area_Description_Phonetic_Ptr", "§3.2.1.4.3", "Area_Description_Phonetic", "§3.2.1.4.7"),
             ("Area_Copyright_Phonetic_Ptr", "§3.2.1.4.4", "Area_Copyright_Phonetic", "§3.2.1.4.8")]

TEXT_TYPES = ["Title", "Performer(s)", "Songwriter(s)", "Composer(s)", "Arranger(s)", "Message(s)",
              "Extra message(s)", "Copyright"]


def text_end(data, start, limit):
    """The first zero byte at or after start, or limit."""
    z = data.find(b"\0", start, limit)
    return limit if z < 0 else z


def charset_codes(text_channels):
    return [text_channels[10 + 4 * c] for c in range(min(text_channels[0], 8))]


def decode(b, code):
    return b.decode(CODECS.get(code, "latin-1"), errors="replace")


def master_toc(s):
    r = Rows(s)
    for name, t, sec, off, ln in MASTER_TOC:
        r.add(name, t, sec, off, ln, bits=bits(FLAG_BYTES["Disc_Flags"], s[80]) if name == "Disc_Flags" else ())
    return r.close(SECTOR)


def master_text(s, code):
    r = Rows(s)
    r.add("Master_Text_Signature", 'String "SACDText"', "§3.1.2.1", 0, 8)
    r.reserved("§3.1.2", 8, 8)
    for p, item in enumerate(MASTER_TEXT_ITEMS):
        r.add(item + "_Ptr", "Uint16", "§3.1.2.%d" % (2 + p), 16 + 2 * p, 2)
    r.reserved("§3.1.2", 48, 16)
    w = 2 if code in TWO_BYTE_SETS else 1
    texts = {}
    for p, item in enumerate(MASTER_TEXT_ITEMS):
        v = be(s[16 + 2 * p:18 + 2 * p])
        if not 64 <= v < SECTOR:
            continue
        end = text_end(s, v, SECTOR)
        r.add(item, "Special_String", "§3.1.2.%d" % (18 + p), v, min(end - v + w, SECTOR - v), bytes_text(s[v:end]))
        texts[item] = decode(s[v:end], code)
    return r.close(SECTOR, lambda at: ("(spec defines no content)", "", "") if at >= 64 else None), texts


def manuf_info(s):
    r = Rows(s)
    r.add("Manuf_Info_Signature", 'String "SACD_Man"', "§3.1.3.1", 0, 8)
    info = s[8:SECTOR]
    r.add("Information", "manufacturer's own format", "§3.1.3.2", 8, SECTOR - 8,
          "all zero (no manufacturer information stored)" if not any(info) else bytes_text(info))
    return r.close(SECTOR)


def area_toc(s):
    r = Rows(s)
    for name, t, sec, off, ln in AREA_TOC:
        b = FLAG_BYTES.get(name)
        r.add(name, t, sec, off, ln, bits=bits(b, s[off]) if b else ())
    n = s[80]
    texts = []
    for c in range(min(n, 8)):
        for k, (ptr, ptr_sec, text, text_sec) in enumerate(AREA_TEXT):
            at = 144 + 8 * c + 2 * k
            r.add("%s[%d]" % (ptr, c + 1), "Uint16", ptr_sec, at, 2)
            v = be(s[at:at + 2])
            if 208 <= v < SECTOR:
                texts.append((v, k, c))
    if n < 8:
        r.reserved("§3.2.1.4", 144 + 8 * n, 64 - 8 * n)
    codes = charset_codes(s[80:120])
    decoded = [{} for _ in range(min(n, 8))]
    for v, k, c in sorted(texts, key=lambda x: x[0]):
        end = text_end(s, v, SECTOR)
        r.add(AREA_TEXT[k][2], "Special_String", AREA_TEXT[k][3], v, min(end - v + 1, SECTOR - v), bytes_text(s[v:end]))
        decoded[c][AREA_TEXT[k][2]] = decode(s[v:end], codes[c] if c < len(codes) else 2)
    rows = r.close(SECTOR, lambda at: ("Area_Text unused", "Uint8 = 0", "§3.2.1.4") if at >= 208 else None)
    return rows, decoded


def track_list_1(s, n):
    r = Rows(s)
    r.add("Track_List_1_Signature", 'String "SACDTRL1"', "§3.2.2.1", 0, 8)
    for i in range(n):
        r.add("Track_Start_Address[%d]" % (i + 1), "Uint32 (LSN)", "§3.2.2.2", 8 + 4 * i, 4)
    if n < 255:
        r.reserved("§3.2.2", 8 + 4 * n, 1020 - 4 * n)
    for i in range(n):
        r.add("Track_Length[%d]" % (i + 1), "Uint32 (Sectors)", "§3.2.2.3", 1028 + 4 * i, 4)
    if n < 255:
        r.reserved("§3.2.2", 1028 + 4 * n, 1020 - 4 * n)
    tracks = [(be(s[8 + 4 * i:12 + 4 * i]), be(s[1028 + 4 * i:1032 + 4 * i])) for i in range(n)]
    return r.close(SECTOR), tracks


TRACK_MODE = [("Extra_Use", "§3.2.3.3.1", 7, 5), ("Reserved", "§3.2.3.3", 4, 0)]
TRACK_FLAGS = [("ILP", "§3.2.3.5.1", 7, 7), ("TMF4", "§3.2.3.5.2", 6, 6), ("TMF3", "§3.2.3.5.2", 5, 5),
               ("TMF2", "§3.2.3.5.2", 4, 4), ("TMF1", "§3.2.3.5.2", 3, 3), ("Reserved", "§3.2.3.5", 2, 0)]


def track_list_2(s, n):
    r = Rows(s)
    r.add("Track_List_2_Signature", 'String "SACDTRL2"', "§3.2.3.1", 0, 8)
    for base, tc_name, tc_sec, flag_name, flag_sec, flag_bits in (
            (8, "Track_Start_Time_Code", "§3.2.3.2", "Track_Mode", "§3.2.3.3", TRACK_MODE),
            (1028, "Track_Time_Length", "§3.2.3.4", "Track_Flags", "§3.2.3.5", TRACK_FLAGS)):
        for i in range(n):
            at = base + 4 * i
            r.time_code("%s[%d]" % (tc_name, i + 1), tc_sec, at)
            r.add("%s[%d]" % (flag_name, i + 1), flag_name, flag_sec, at + 3, 1, "0x%02X" % s[at + 3],
                  bits(flag_bits, s[at + 3]))
        if n < 255:
            r.reserved("§3.2.3", base + 4 * n, 1020 - 4 * n)
    frames = lambda b: b[0] * 4500 + b[1] * 75 + b[2]
    tracks = [(frames(s[8 + 4 * i:11 + 4 * i]), frames(s[1028 + 4 * i:1031 + 4 * i])) for i in range(n)]
    return r.close(SECTOR), tracks


def isrc_genre_list(b, n):
    r = Rows(b)
    r.add("ISRC_and_Genre_Signature", 'String "SACD_IGL"', "§3.2.4.1", 0, 8)
    for i in range(n):
        at = 8 + 12 * i
        for name, off, ln, sec in (("Country_Code", 0, 2, "§3.2.4.2.1"), ("Owner_Code", 2, 3, "§3.2.4.2.2"),
                                   ("Recording_Year", 5, 2, "§3.2.4.2.3"), ("Designation_Code", 7, 5, "§3.2.4.2.4")):
            r.add("%s[%d]" % (name, i + 1), "String", sec, at + off, ln)
    r.reserved("§3.2.4", 8 + 12 * n, 3064 - 12 * n)
    for i in range(n):
        g = 3072 + 4 * i
        r.add("Genre_Table[%d]" % (i + 1), "Genre_Table", "§1.7.2.2.1", g, 1)
        r.reserved("§1.7.2.2", g + 1, 1)
        r.add("Genre_Index[%d]" % (i + 1), "Uint16", "§1.7.2.2.2", g + 2, 2)
    r.reserved("§3.2.4", 3072 + 4 * n, 1024 - 4 * n)
    isrcs = [b[8 + 12 * i:20 + 12 * i].decode("ascii", errors="replace") for i in range(n)]
    genres = [(b[3072 + 4 * i], be(b[3074 + 4 * i:3076 + 4 * i])) for i in range(n)]
    return r.close(4096), isrcs, genres


def pointer_list(b, n, signature, pointer, section, entry):
    """An Index_List or Track_WebLink_List: the signature, one pointer per track
    from byte 8, reserved bytes up to 524; `entry(rows, track, pointer)` reads a
    track's entry and answers (what it holds, where it ends)."""
    r = Rows(b)
    r.add(signature[0], 'String "%s"' % signature[1], section + ".1", 0, 8)
    high, found = 524, []
    for t in range(n):
        r.add("%s[%d]" % (pointer, t + 1), "Uint16", section + ".2", 8 + 2 * t, 2)
        p = be(b[8 + 2 * t:10 + 2 * t])
        value, end = entry(r, t, p) if 0 < p < len(b) else (None, 0)
        high = max(high, end)
        found.append(value)
    r.reserved(section, 8 + 2 * n, 516 - 2 * n)
    if high < len(b):
        r.reserved(section, high, len(b) - high)
    return r.close(len(b)), found


def index_list(b, n):
    def entry(r, t, p):
        count = b[p]
        r.add("N_Stored_Indexes[%d]" % (t + 1), "Uint8 (1..254)", "§3.2.7.3", p, 1)
        codes = []
        for k in range(count):
            at = p + 1 + 3 * k
            r.time_code("Index_Start_TC[%d][%d]" % (t + 1, k + 2), "§3.2.7", at)
            codes.append(b[at] * 4500 + b[at + 1] * 75 + b[at + 2])
        return codes, p + 1 + 3 * count
    return pointer_list(b, n, ("Index_List_Signature", "SACD_Ind"), "Index_Ptr", "§3.2.7", entry)


def weblink_list(b, n):
    def entry(r, t, v):
        limit = min(v + 128, len(b))
        end = text_end(b, v, limit)
        length = min(end - v + 1, limit - v)
        r.add("Track_WebLink[%d]" % (t + 1), "WebLink_String", "§3.2.8.3", v, length, bytes_text(b[v:end]))
        return b[v:end].decode("ascii", errors="replace"), v + length
    return pointer_list(b, n, ("Track_WebLink_List_Signature", "SACD_WLL"), "Track_WL_Start_Ptr", "§3.2.8", entry)


def track_text(b, n_channels, n_tracks, codes):
    r = Rows(b)
    r.add("Track_Text_Signature", 'String "SACDTTxt"', "§3.2.6.1", 0, 8)
    for c in range(n_channels):
        for t in range(n_tracks):
            r.add("Track_Text_Item_Ptr[%d][%d]" % (c + 1, t + 1), "Uint16", "§3.2.6.2", 8 + 2 * (c * n_tracks + t), 2)
    table_end, fixed_end = 8 + 2 * n_channels * n_tracks, min(len(b), 4096)
    if table_end < fixed_end:
        r.reserved("§3.2.6", table_end, fixed_end - table_end)
    high = fixed_end
    texts = [[{} for _ in range(n_tracks)] for _ in range(n_channels)]
    for c in range(n_channels):
        code = codes[c] if c < len(codes) else 2
        w = 2 if code in TWO_BYTE_SETS else 1
        for t in range(n_tracks):
            e = be(b[8 + 2 * (c * n_tracks + t):10 + 2 * (c * n_tracks + t)])
            if e == 0:
                continue
            r.add("N_Items[%d][%d]" % (c + 1, t + 1), "Uint8 (1..10)", "§3.2.6.3", e, 1)
            r.reserved("§3.2.6.3", e + 1, 3)
            p = e + 4
            for i in range(b[e]):
                end = text_end(b, p + 2, len(b))
                length = end - (p + 2)
                size = (2 + length + w + 3) & ~3
                code_type = b[p]
                if 1 <= code_type <= 8:
                    type_value = "%d (%s)" % (code_type, TEXT_TYPES[code_type - 1])
                elif 0x81 <= code_type <= 0x88:
                    type_value = "%d (%s, phonetic text)" % (code_type, TEXT_TYPES[(code_type & 0x0F) - 1])
                else:
                    type_value = "%d (reserved)" % code_type
                r.add("Text_Type[%d][%d][%d]" % (c + 1, t + 1, i + 1), "Text_Type", "§1.7.2.10.1", p, 1, type_value)
                r.add("Padding1", "Char = $20", "§1.7.2.10.2", p + 1, 1)
                r.add("Sp_String[%d][%d][%d]" % (c + 1, t + 1, i + 1), "Special_String", "§1.7.2.10.3", p + 2,
                      length + w, bytes_text(b[p + 2:end]))
                if size - 2 - length - w:
                    r.add("Padding2", "Uint8 = 0", "§1.7.2.10.4", p + 2 + length + w, size - 2 - length - w)
                texts[c][t][type_value] = decode(b[p + 2:end], code)
                p += size
            high = max(high, p)
    if high < len(b):
        r.reserved("§3.2.6", high, len(b) - high)
    return r.close(len(b)), texts


def access_list(b):
    r = Rows(b)
    r.add("Access_List_Signature", 'String "SACD_ACC"', "§3.2.5.1", 0, 8)
    r.add("N_Entries", "Uint16 (1..6550)", "§3.2.5.2", 8, 2)
    r.add("Main_Step_Size", "Uint8 (10..180, multiple of 10)", "§3.2.5.3", 10, 1)
    r.reserved("§3.2.5", 11, 5)
    n = min(be(b[8:10]), 6550)
    detailed, entries = 0, []
    for i in range(n):
        at = 16 + 5 * i
        flags = be(b[at:at + 2])
        low = ("Detailed_List_Ptr", "§3.2.5.4.1.2", 14, 0) if flags & 0x8000 else ("Access_Margin", "§3.2.5.4.1.3", 14, 0)
        r.add("Access_Flags[%d]" % i, "Access_Flags", "§3.2.5.4.1", at, 2, "0x%04X" % flags,
              bits([("Detailed", "§3.2.5.4.1.1", 15, 15), low], flags))
        r.add("Entry[%d]" % i, "Uint24", "§3.2.5.4.2", at + 2, 3, str(be(b[at + 2:at + 5])))
        entries.append(be(b[at + 2:at + 5]))
        detailed += 1 if flags & 0x8000 else 0
    r.reserved("§3.2.5", 16 + 5 * n, 32768 - 16 - 5 * n)
    lists = min(detailed, 1213)
    for j in range(lists):
        r.add("Detailed_List[%d]" % j, "9 x Uint24 (LSN)", "§3.2.5.5.1", 32768 + 27 * j, 27)
    r.reserved("§3.2.5", 32768 + 27 * lists, 65536 - 32768 - 27 * lists)
    return r.close(65536), entries, b[10]


PACKET_KINDS = {2: "Audio Packet", 3: "Supplementary Data Packet", 7: "Padding"}
CHANNELS = {(0, 0, 0): "N_Channels = 2", (0, 0, 1): "N_Channels = 5", (0, 1, 0): "N_Channels = 6"}


def audio_sector(s, frame_format):
    r = Rows(s)
    h = s[0]
    n, m, dst = h >> 5, (h >> 2) & 7, h & 1
    r.add("Audio_Header", "Audio_Header", "§5.3.1.1", 0, 1, "0x%02X" % h,
          bits([("N_Packets", "§5.3.1.1.1", 7, 5), ("N_Frame_Starts", "§5.3.1.1.2", 4, 2),
                ("Reserved", "§5.3.1.1", 1, 1), ("DST_Coded", "§5.3.1.1.3", 0, 0)], h))
    lengths = []
    for i in range(n):
        word = be(s[1 + 2 * i:3 + 2 * i])
        lengths.append(word & 0x7FF)
        r.add("Packet_Info[%d]" % (i + 1), "Packet_Info", "§5.3.1.1.4", 1 + 2 * i, 2,
              "0x%04X (%d B, %s)" % (word, word & 0x7FF, PACKET_KINDS.get((word >> 11) & 7, "reserved")),
              bits([("Frame_Start", "§5.3.1.1.4.1", 15, 15), ("Reserved", "§5.3.1.1.4", 14, 14),
                    ("Data_Type", "§5.3.1.1.4.2", 13, 11), ("Packet_Length", "§5.3.1.1.4.3", 10, 0)], word))
    size = 4 if frame_format == 0 else 3
    frames = []
    for j in range(m):
        at = 1 + 2 * n + size * j
        r.time_code("Frame_Info[%d].Time_Code" % (j + 1), "§5.3.1.1.5.1", at)
        frame = {"time_code": s[at] * 4500 + s[at + 1] * 75 + s[at + 2]}
        if frame_format == 0:
            c = s[at + 3]
            n_sectors = (c >> 2) & 0x1F
            r.add("Frame_Info[%d] channel bits" % (j + 1), "Frame_Info", "§5.3.1.1.5", at + 3, 1,
                  "N_Sectors = %d, %s" % (n_sectors, CHANNELS.get((c >> 7, (c >> 1) & 1, c & 1), "reserved for future use")),
                  bits([("Ch_Bit_1", "§5.3.1.1.5.2", 7, 7), ("N_Sectors", "§5.3.1.1.5.3", 6, 2),
                        ("Ch_Bit_2", "§5.3.1.1.5.2", 1, 1), ("Ch_Bit_3", "§5.3.1.1.5.2", 0, 0)], c))
            frame["n_sectors"] = n_sectors
        frames.append(frame)
    at = 1 + 2 * n + size * m
    for k, length in enumerate(lengths):
        r.add("Packet[%d]" % (k + 1), "Packet", "§5.3.1.2", at, length)
        at += length
    if at < SECTOR:
        r.add("Stuffing", "Uint8 = 0", "§5.3.1.3", at, SECTOR - at)
    return r.close(SECTOR), frames


# ---- the report -----------------------------------------------------------------------------

BLOCK = re.compile(r"^\s*=== LSN (\d+), (.*) ===$")
ROW = re.compile(r"^\s*\+(\d+)\s+(\d+) B  (.*)$")
BIT = re.compile(r"^\s+(b\d+(?:\.\.b\d+)?)  (\S+)\s+(§\S*)\s+(\d+)$")
MARK = re.compile(r" \[(mandatory §1\.3|optional §[0-9.]+)\]$")
FOOTER = re.compile(r"^\s*not parsed, bytes: (\d+)   Reserved by spec, bytes: (\d+)$")


def parse_row(line):
    m = ROW.match(line)
    offset, length, rest = int(m.group(1)), int(m.group(2)), m.group(3)
    rest = MARK.sub("", rest)
    alias = rest.endswith(" (alias)")
    if alias:
        rest = rest[:-len(" (alias)")]
    if "§" in rest:
        left, right = rest.split("§", 1)
        section, _, value = right.partition(" ")
        section = "§" + section
        value = value.lstrip(" ")
    else:
        left, section, value = rest[:52], "", rest[65:]
    return {"offset": offset, "length": length, "left": left, "section": section, "value": value,
            "alias": alias, "bits": []}


def read_reports(paths):
    blocks = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            current = None
            for line in f:
                line = line.rstrip("\n")
                m = BLOCK.match(line)
                if m:
                    current = {"title": m.group(2), "rows": []}
                    blocks.setdefault(int(m.group(1)), []).append(current)
                    continue
                if current is None:
                    continue
                if ROW.match(line):
                    current["rows"].append(parse_row(line))
                elif BIT.match(line) and current["rows"]:
                    b = BIT.match(line)
                    current["rows"][-1]["bits"].append((b.group(1), b.group(2), b.group(3), int(b.group(4))))
                elif FOOTER.match(line):
                    f_m = FOOTER.match(line)
                    current["not_parsed"], current["reserved"] = int(f_m.group(1)), int(f_m.group(2))
                    current = None
    return blocks


def compare(where, expected, shown, problems):
    """Every row read from the image against every row the report printed."""
    if len(expected) != len(shown):
        problems.append("%s: %d rows read, %d printed" % (where, len(expected), len(shown)))
    for e, s in zip(expected, shown):
        name = e["name"]
        left = s["left"]
        if not (left == name or left.startswith(name + " ")) or s["offset"] != e["offset"]:
            problems.append("%s: row +%d %s printed as +%d %r" % (where, e["offset"], name, s["offset"], left.strip()))
            return
        got = {"type": left[len(name):].strip(), "section": s["section"], "length": s["length"],
               "value": s["value"], "alias": s["alias"], "bits": s["bits"]}
        want = {"type": e["type"], "section": e["section"], "length": e["length"], "value": e["value"],
                "alias": e["alias"], "bits": e["bits"]}
        for key in want:
            if got[key] != want[key]:
                problems.append("%s: %s +%d %s: read %r, printed %r" % (where, name, e["offset"], key, want[key], got[key]))


# ---- the walk -------------------------------------------------------------------------------

def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    image = open(sys.argv[1], "rb").read()
    blocks = read_reports(sys.argv[2:])
    problems = []
    checked = {"blocks": 0, "rows": 0}

    def sector(lsn, count=1):
        return image[lsn * SECTOR:(lsn + count) * SECTOR]

    def check(lsn, rows, what):
        shown = blocks.get(lsn)
        if not shown:
            problems.append("LSN %d: %s is not in the report" % (lsn, what))
            return
        for block in shown:
            compare("LSN %d %s" % (lsn, what), rows, block["rows"], problems)
            checked["blocks"] += 1
            checked["rows"] += len(rows)

    mtoc = sector(510)
    if mtoc[:8] != b"SACDMTOC":
        print("disc_doc_walk: no Master TOC at LSN 510", file=sys.stderr)
        return 1
    codes = charset_codes(mtoc[128:168])
    summary = {"spec_version": "%d.%02d" % (mtoc[8], mtoc[9]), "master_text": [], "areas": []}
    for copy in (510, 520, 530):
        check(copy, master_toc(sector(copy)), "Master_TOC_0")
        for c in range(8):
            code = codes[c] if c < len(codes) else None
            rows, texts = master_text(sector(copy + 1 + c), code)
            check(copy + 1 + c, rows, "Master_Text[%d]" % c)
            if copy == 510 and c < len(codes):
                summary["master_text"].append(texts)
        check(copy + 9, manuf_info(sector(copy + 9)), "Manuf_Info")

    audio_lsns = set()
    for kind, first, second in (("2ch", 64, 68), ("mc", 72, 76)):
        toc_1, toc_2 = be(mtoc[first:first + 4]), be(mtoc[second:second + 4])
        if toc_1 == 0:
            continue
        area = {"kind": kind}
        for toc in (toc_1, toc_2):
            s = sector(toc)
            rows, area_texts = area_toc(s)
            check(toc, rows, "Area_TOC_0")
            n_tracks, frame_format = s[69], s[21] & 0x0F
            n_channels = s[80]
            channel_codes = charset_codes(s[80:120]) + [2] * max(0, n_channels - min(n_channels, 8))
            rows, starts = track_list_1(sector(toc + 1), n_tracks)
            check(toc + 1, rows, "Track_List_1")
            rows, times = track_list_2(sector(toc + 2), n_tracks)
            check(toc + 2, rows, "Track_List_2")
            rows, isrcs, genres = isrc_genre_list(sector(toc + 3, 2), n_tracks)
            check(toc + 3, rows, "ISRC_and_Genre_List")
            ptrs = {name: be(s[off:off + 2]) for name, off in (("text", 128), ("index", 130), ("access", 132),
                                                               ("weblink", 134))}
            length = be(s[10:12])
            ends = sorted(p for p in list(ptrs.values()) + [length] if p)

            def extent(p):
                return min(e for e in ends if e > p) - p

            entries, step, marks, links, texts = [], None, [None] * n_tracks, [None] * n_tracks, []
            if ptrs["access"]:
                rows, entries, step = access_list(sector(toc + ptrs["access"], 32))
                check(toc + ptrs["access"], rows, "Access_List")
            if ptrs["text"]:
                rows, texts = track_text(sector(toc + ptrs["text"], extent(ptrs["text"])), min(n_channels, 8),
                                         n_tracks, channel_codes)
                check(toc + ptrs["text"], rows, "Track_Text")
            if ptrs["index"]:
                rows, marks = index_list(sector(toc + ptrs["index"], extent(ptrs["index"])), n_tracks)
                check(toc + ptrs["index"], rows, "Index_List")
            if ptrs["weblink"]:
                rows, links = weblink_list(sector(toc + ptrs["weblink"], extent(ptrs["weblink"])), n_tracks)
                check(toc + ptrs["weblink"], rows, "Track_WebLink_List")
            if toc != toc_1:
                continue
            area.update({"frame_format": frame_format, "n_channels": s[32], "area_text": area_texts,
                         "track_area": [be(s[72:76]), be(s[76:80])], "access_entries": entries,
                         "main_step_size": step, "tracks": []})
            for t in range(n_tracks):
                area["tracks"].append({
                    "start_lsn": starts[t][0], "length_sectors": starts[t][1], "start_frames": times[t][0],
                    "length_frames": times[t][1], "isrc": isrcs[t], "genre": list(genres[t]), "link": links[t],
                    "indexes": marks[t], "texts": [texts[c][t] for c in range(len(texts))]})
        summary["areas"].append(area)
        first_audio, last_audio = area["track_area"]
        for lsn in blocks:
            if first_audio <= lsn <= last_audio:
                audio_lsns.add((lsn, area["frame_format"]))
        for track in area["tracks"]:
            if track["start_lsn"] not in blocks:
                problems.append("LSN %d: the first sector of a track is not in the report" % track["start_lsn"])

    summary["audio_sectors"] = {}
    for lsn, frame_format in sorted(audio_lsns):
        rows, frames = audio_sector(sector(lsn), frame_format)
        check(lsn, rows, "audio sector")
        summary["audio_sectors"][str(lsn)] = frames
    summary["checked"] = checked

    if problems:
        for p in problems:
            print("disc_doc_walk: " + p, file=sys.stderr)
        return 1
    json.dump(summary, sys.stdout, ensure_ascii=False)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
