#!/usr/bin/env python3
"""Independent checker of 2064-byte data frames, written from ECMA-267
(120 mm DVD, sections on the Data Frame, ID, IED and EDC) with the standard
library only.

Usage: ecma267_oracle.py FRAMES SECTORS INPUTS
  FRAMES   concatenated 2064-byte frames to check
  SECTORS  the 2048-byte sectors they were built from, in the same order
  INPUTS   one line per frame: "<lsn> <flag>" (decimal LSN, flag 0 or 1)

For each frame the expected frame is rebuilt here:
  ID      sector information byte 0, then the 24-bit physical sector number
          lsn + 0x30000 (the data area starts at PSN 030000h)
  IED     IED(x) = I(x) * x^2 mod G_E(x), G_E(x) = (x + a^0)(x + a^1) over
          GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1
  CPR_MAI 6 bytes, the flag in bit 6 of the first byte, the rest zero
  data    the sector
  EDC     EDC(x) = I(x) mod G(x), I(x) holding bytes 0..2059 with the most
          significant bit of byte 0 as the coefficient of x^16511 (and bit 0 of
          byte 2059 as that of x^32), G(x) = x^32 + x^31 + x^4 + 1
and compared field by field. Prints "agree: N frames" and exits 0, or lists
the differences and exits 1.
"""
import sys

FRAME = 2064
SECTOR = 2048
PRIM = 0x11D


def gf_mul(a, b):
    """Multiplication in GF(2^8) by shift and add, reduced by PRIM."""
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if a & 0x100:
            a ^= PRIM
    return r


def poly_mul(p, q):
    """Product of polynomials over GF(2^8), highest coefficient first."""
    out = [0] * (len(p) + len(q) - 1)
    for i, a in enumerate(p):
        for j, b in enumerate(q):
            out[i + j] ^= gf_mul(a, b)
    return out


ALPHA = 2
# G_E(x) = (x + alpha^0)(x + alpha^1), highest coefficient first.
G_E = poly_mul([1, 1], [1, ALPHA])


def ied(id_bytes):
    """Remainder of I(x) * x^2 divided by G_E(x); [coef of x, constant]."""
    r = list(id_bytes) + [0, 0]
    for i in range(len(id_bytes)):
        c = r[i]
        if c:
            for j in range(1, len(G_E)):
                r[i + j] ^= gf_mul(c, G_E[j])
    return bytes(r[-2:])


G_EDC = (1 << 32) | (1 << 31) | (1 << 4) | 1


def edc(data):
    """I(x) mod G(x) with the data bits placed at x^32 and above."""
    v = int.from_bytes(data, "big") << 32
    glen = G_EDC.bit_length()
    while v.bit_length() >= glen:
        v ^= G_EDC << (v.bit_length() - glen)
    return v.to_bytes(4, "big")


def expected_frame(lsn, flag, sector):
    psn = (lsn + 0x30000) & 0xFFFFFF
    ident = bytes([0]) + psn.to_bytes(3, "big")
    cpr_mai = bytes([flag << 6]) + bytes(5)
    head = ident + ied(ident) + cpr_mai + sector
    return head + edc(head)


FIELDS = [("ID", 0, 4), ("IED", 4, 6), ("CPR_MAI", 6, 12), ("user data", 12, 2060), ("EDC", 2060, 2064)]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    frames = open(sys.argv[1], "rb").read()
    sectors = open(sys.argv[2], "rb").read()
    inputs = [line.split() for line in open(sys.argv[3]) if line.strip()]
    n = len(inputs)
    if len(frames) != n * FRAME or len(sectors) != n * SECTOR:
        print(f"size mismatch: {len(frames)} frame bytes, {len(sectors)} sector bytes, {n} inputs")
        return 1
    bad = 0
    for i, (lsn_text, flag_text) in enumerate(inputs):
        lsn, flag = int(lsn_text), int(flag_text)
        got = frames[i * FRAME:(i + 1) * FRAME]
        want = expected_frame(lsn, flag, sectors[i * SECTOR:(i + 1) * SECTOR])
        for name, a, b in FIELDS:
            if got[a:b] != want[a:b]:
                bad += 1
                shown = (lambda x: x.hex().upper()) if b - a <= 8 else (lambda x: f"{len(x)} bytes")
                print(f"frame {i} (lsn {lsn}): {name} differs: ours {shown(got[a:b])}, ECMA-267 {shown(want[a:b])}")
    if bad:
        return 1
    print(f"agree: {n} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
