#!/usr/bin/env python3
"""Writes the four allowed two-byte code lists of the two-byte disc text sets.

Each list is embedded in the program as text (C++ raw string literals in
sacd-core/src/text/generated/allowed_codes_list<N>.cpp) and parsed on first use. The codes
come from the public character-set tables that Debian's `locales` package
ships in /usr/share/i18n/charmaps:

  list 3 (RisShiftJis): SHIFT_JIS.gz, restricted to the JIS X 0208 rows as
         Shift_JIS places them (leads 0x81-0x84, 0x88-0x9F, 0xE0-0xEA), the
         characters every Shift_JIS variant has;
  list 4 (KscKorean):   EUC-KR.gz less A2E6, A2E7 and A2E8, the three codes
         KS C 5601-1992 added after KS C 5601-1989;
  list 5 (GbChinese):   GB2312.gz, the GB 2312-80 94 x 94 set as EUC-CN;
  list 6 (Big5):        the zones A140-A3BF, A440-C67E and C940-F9D5 that all
         Big5 variants share, less A15A, A1C3, A1C5, A1FE, A240, A2CC and
         A2CE; each code is checked against BIG5.gz (CP950).

Usage: tools/gen/gen_allowed_codes.py [output folder]
(default: the library's generated/ folder). Run it again only when the lists
change; the output is committed.
"""
import gzip
import os
import re
import sys

CHARMAPS = "/usr/share/i18n/charmaps"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT_DIR = os.path.join(HERE, "..", "..", "sacd-core", "src", "text", "generated")
TWO_BYTE = re.compile(r"^<U[0-9A-F]+>\s+/x([0-9a-f]{2})/x([0-9a-f]{2})(\s|$)")


def charmap_codes(name):
    codes = set()
    with gzip.open(os.path.join(CHARMAPS, name + ".gz"), "rt", encoding="latin-1") as f:
        for line in f:
            m = TWO_BYTE.match(line)
            if m:
                codes.add(int(m.group(1), 16) << 8 | int(m.group(2), 16))
    return codes


def big5_trail(t):
    return 0x40 <= t <= 0x7E or 0xA1 <= t <= 0xFE


def list3():
    leads = set(range(0x81, 0x85)) | set(range(0x88, 0xA0)) | set(range(0xE0, 0xEB))
    codes = {c for c in charmap_codes("SHIFT_JIS") if c >> 8 in leads and (c & 0xFF) != 0x7F}
    header = [
        "Allowed two-byte codes of the RisShiftJis text set.",
        "JIS X 0208 (1990) as Shift_JIS codes: the characters every Shift_JIS variant has",
        "(rows 1-8 and 16-84, leads 81-84, 88-9F and E0-EA), without half-width katakana,",
        "vendor extensions or user-defined areas.",
        "Source: /usr/share/i18n/charmaps/SHIFT_JIS.gz (Debian package locales).",
    ]
    return codes, header


def list4():
    codes = charmap_codes("EUC-KR") - {0xA2E6, 0xA2E7, 0xA2E8}
    header = [
        "Allowed two-byte codes of the KscKorean text set.",
        "KS C 5601-1989 (ISO-IR 149, the 94 x 94 set) as EUC-KR codes.",
        "Source: /usr/share/i18n/charmaps/EUC-KR.gz (Debian package locales), less A2E6,",
        "A2E7 and A2E8 (euro sign, registered sign, circled ieung), added by KS C 5601-1992.",
    ]
    return codes, header


def list5():
    codes = charmap_codes("GB2312")
    header = [
        "Allowed two-byte codes of the GbChinese text set.",
        "GB 2312-80 (ISO-IR 58, the 94 x 94 set) as EUC-CN codes.",
        "Source: /usr/share/i18n/charmaps/GB2312.gz (Debian package locales).",
    ]
    return codes, header


def list6():
    zones = [(0xA140, 0xA3BF), (0xA440, 0xC67E), (0xC940, 0xF9D5)]
    dropped = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE}
    codes = {c for lo, hi in zones for c in range(lo, hi + 1) if big5_trail(c & 0xFF)} - dropped
    missing = codes - charmap_codes("BIG5")
    if missing:
        sys.exit("gen_allowed_codes: BIG5 charmap lacks %d zone codes, e.g. %04X" % (len(missing), min(missing)))
    header = [
        "Allowed two-byte codes of the Big5 text set.",
        "The part of Big5 common to its variants: zones A140-A3BF (symbols), A440-C67E",
        "(frequent hanzi) and C940-F9D5 (less frequent hanzi), without A15A, A1C3, A1C5,",
        "A1FE, A240, A2CC and A2CE, whose mappings differ between variants.",
        "Every code is mapped in /usr/share/i18n/charmaps/BIG5.gz (Debian package locales).",
    ]
    return codes, header


EXPECTED = {3: (6879, 0x8140, 0xEAA4), 4: (8224, 0xA1A1, 0xFDFE), 5: (7445, 0xA1A1, 0xF7FE), 6: (13454, 0xA140, 0xF9D5)}
SET_NAMES = {3: "RisShiftJis", 4: "KscKorean", 5: "GbChinese", 6: "Big5"}


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT_DIR
    for n, build in ((3, list3), (4, list4), (5, list5), (6, list6)):
        codes, header = build()
        got = (len(codes), min(codes), max(codes))
        if got != EXPECTED[n]:
            sys.exit("gen_allowed_codes: list %d has %d codes %04X..%04X, expected %d %04X..%04X"
                     % ((n,) + got + EXPECTED[n]))
        for c in codes:
            if not (0x81 <= c >> 8 <= 0xFE and 0x40 <= c & 0xFF <= 0xFE):
                sys.exit("gen_allowed_codes: list %d code %04X out of range" % (n, c))
        text = "".join("# %s\n" % h for h in header)
        text += "# Format: one code per line, four upper-case hex digits, lead byte first, increasing.\n"
        text += "".join("%04X\n" % c for c in sorted(codes))
        # Compilers need to support string literals of only 65,536 bytes: the text
        # is cut at line breaks into pieces well below that, joined on first use.
        pieces, lines, size = [], [], 0
        for line in text.splitlines(keepends=True):
            if size + len(line) > 30000:
                pieces.append("".join(lines))
                lines, size = [], 0
            lines.append(line)
            size += len(line)
        pieces.append("".join(lines))
        path = os.path.join(out_dir, "allowed_codes_list%d.cpp" % n)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write("// Generated by tools/gen/gen_allowed_codes.py; do not edit.\n")
            f.write("// The allowed two-byte codes of %s: the text of the list, in pieces.\n" % SET_NAMES[n])
            f.write("#include \"../allowed_codes.h\"\n\n")
            f.write("namespace sacd::detail {\n\n")
            f.write("const char* const kAllowedCodesList%d[] = {\n" % n)
            for piece in pieces:
                f.write("R\"LIST(%s)LIST\",\n" % piece)
            f.write("nullptr};\n\n")
            f.write("}  // namespace sacd::detail\n")
        print("list %d: %d codes %04X..%04X, %d bytes of text -> %s" % ((n,) + got + (len(text), path)))


if __name__ == "__main__":
    main()
