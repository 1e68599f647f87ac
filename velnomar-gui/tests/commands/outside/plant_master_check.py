#!/usr/bin/env python3
"""Outside check of a plant master folder, standard library only, written from
ECMA-267 (the 2064-byte data frame) and the SACD disc layout, not from the
program's code.

Usage: plant_master_check.py FOLDER IMAGE ANSWER EVENTS

  FOLDER  the master folder the desktop run wrote (DVDIMAGE.DAT, DVDID.DAT)
  IMAGE   the 2048-byte image the console program built from the same project
  ANSWER  the frame count the run answered
  EVENTS  the run's standard error ("event author-progress {...}" lines)

Checks: the folder holds exactly the two files; every frame of DVDIMAGE.DAT
carries ID n + 0x30000, its IED ((x + 1)(x + a) over GF(2^8), x^8 + x^4 + x^3 +
x^2 + 1), CPR_MAI flag 1 exactly inside each audio area's Track_Area_Start ..
End (read here from IMAGE's Master TOC and Area TOCs), bytes 12-2059 equal to
IMAGE's sectors and zero frames up to a multiple of 16, and its EDC (x^32 +
x^31 + x^4 + 1); DVDID.DAT is 36,864 bytes with each field at its offset and
the label isoinfo -d reports; the answer equals the frame count; the "master"
events come at 0, 4096, ... and then N/N. Prints "ok: N frames" and exits 0,
else prints the first faults and exits 1.
"""
import datetime
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "sacd-core", "tests", "plant"))
import ecma267_oracle  # noqa: E402  (IED and the bitwise EDC from ECMA-267)

FRAME = 2064
SECTOR = 2048

# EDC by a byte table of the same polynomial, most significant bit first,
# register starting at 0; checked against the bitwise division below.
POLY = 0x8000_0011  # x^31 + x^4 + 1; x^32 is implied
TABLE = []
for byte in range(256):
    reg = byte << 24
    for _ in range(8):
        reg = ((reg << 1) ^ POLY) & 0xFFFF_FFFF if reg & 0x8000_0000 else (reg << 1) & 0xFFFF_FFFF
    TABLE.append(reg)


def edc(data):
    reg = 0
    for b in data:
        reg = ((reg << 8) & 0xFFFF_FFFF) ^ TABLE[(reg >> 24) ^ b]
    return reg.to_bytes(4, "big")


def be32(b, at):
    return int.from_bytes(b[at:at + 4], "big")


def flag_ranges(image):
    """(start, end) of each audio area's track area, from the Master TOC."""
    with open(image, "rb") as f:
        def sector(lsn):
            f.seek(lsn * SECTOR)
            return f.read(SECTOR)
        mtoc = sector(510)
        assert mtoc[:8] == b"SACDMTOC", "no Master TOC in the image"
        ranges = []
        for at in (64, 72):
            lsn = be32(mtoc, at)
            if lsn >= 512:
                toc = sector(lsn)
                if toc[:8] in (b"TWOCHTOC", b"MULCHTOC"):
                    ranges.append((be32(toc, 72), be32(toc, 76)))
        return ranges


def label_of(image):
    out = subprocess.run(["isoinfo", "-d", "-i", image], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("Volume id:"):
            return line[len("Volume id:"):].strip()
    raise SystemExit("isoinfo -d shows no volume id")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    folder, image, answer, events = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    faults = []
    names = sorted(os.listdir(folder))
    if names != ["DVDID.DAT", "DVDIMAGE.DAT"]:
        faults.append(f"the folder holds {names}")
    dat = open(os.path.join(folder, "DVDIMAGE.DAT"), "rb").read()
    src = open(image, "rb").read()
    n_sectors = len(src) // SECTOR
    frames = len(dat) // FRAME
    want_frames = -(-n_sectors // 16) * 16
    if len(dat) % FRAME or frames != want_frames:
        faults.append(f"DVDIMAGE.DAT has {len(dat)} bytes, {want_frames} frames expected")
    if answer != frames:
        faults.append(f"the answer {answer} is not the frame count {frames}")
    ranges = flag_ranges(image)
    if not ranges:
        faults.append("the image has no audio area")
    first_edc_checked = False
    for n in range(min(frames, want_frames)):
        f = dat[n * FRAME:(n + 1) * FRAME]
        ident = bytes([0]) + (n + 0x30000).to_bytes(3, "big")
        user = src[n * SECTOR:(n + 1) * SECTOR] if n < n_sectors else bytes(SECTOR)
        flag = 1 if n < n_sectors and any(a <= n <= b for a, b in ranges) else 0
        want_edc = edc(f[:2060])
        if not first_edc_checked:
            assert want_edc == ecma267_oracle.edc(f[:2060]), "the table EDC disagrees with the bitwise one"
            first_edc_checked = True
        for name, got, want in (("ID", f[0:4], ident), ("IED", f[4:6], ecma267_oracle.ied(ident)),
                                ("CPR_MAI", f[6:12], bytes([flag << 6]) + bytes(5)), ("user data", f[12:2060], user),
                                ("EDC", f[2060:], want_edc)):
            if got != want:
                faults.append(f"frame {n}: {name} differs")
        if len(faults) > 20:
            break

    pid = open(os.path.join(folder, "DVDID.DAT"), "rb").read()
    label = label_of(image).encode()
    today = datetime.datetime.now(datetime.timezone.utc).date()
    dates = {(today - datetime.timedelta(days=d)).isoformat().encode() for d in (0, 1)}
    last = 0x30000 + frames - 1
    fields = [
        (0, b"DVD_DISC 1.0"), (32, label + bytes(64 - len(label))), (376, b"SINGLE"), (384, b"LAYER0"), (392, b"12"),
        (400, b"PARALLEL"), (408, b"00030000"), (416, b"%08X" % frames), (424, b"00000000"), (432, b"1"),
        (436, b"2064ID/IED/RESERVED/EDC"), (472, b"NOENCRYP"), (480, b"000000010101"),
        (2048, bytes([1, 15, 1, 0]) + (0x30000).to_bytes(4, "big") + last.to_bytes(4, "big")),
        (32768, b"SACDINFO\x00\x01"),
    ]
    if len(pid) != 36864:
        faults.append(f"DVDID.DAT has {len(pid)} bytes")
    for at, want in fields:
        if pid[at:at + len(want)] != want:
            faults.append(f"DVDID.DAT at {at}: {pid[at:at + len(want)]!r}, want {want!r}")
    if pid[16:26] not in dates or pid[26:32] != bytes(6):
        faults.append(f"DVDID.DAT date {pid[16:32]!r}")

    masters = []
    for line in open(events, encoding="utf-8"):
        if line.startswith("event author-progress "):
            p = json.loads(line[len("event author-progress "):])
            if p["phase"] == "master":
                masters.append((p["framesDone"], p["framesTotal"]))
    want_events = [(k, n_sectors) for k in range(0, n_sectors, 4096)] + [(n_sectors, n_sectors)]
    if masters != want_events:
        faults.append(f"master events {masters}, want {want_events}")

    if faults:
        print("\n".join(faults[:20]))
        return 1
    print(f"ok: {frames} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
