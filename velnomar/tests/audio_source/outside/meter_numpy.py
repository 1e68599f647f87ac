#!/usr/bin/python3
"""An independent channel level meter, written from the format and the meter's
definition with numpy, judging `velnomar-devtool measure`.

usage: meter_numpy.py <devtool> <case>...
  case: <path>|<start>,<count>|<evidence>,...   (the middle part empty for the
  whole file, the last empty when no evidence is expected)

For each case both meters run; the window count, the DSF flag and type, every
channel's rms and its shares above 1 kHz and above 500 Hz (to 1e-9) and its
evidence must agree. Exit 0 when all do.
"""
import math
import struct
import subprocess
import sys

import numpy as np

ANALYSIS_RATE = 44100
TWO_Q = (2.613125929752753, 1.082392200292394)
DFF_WINDOW_FRAMES = 19
FRAME_BYTES = 4704
TOLERANCE = 1e-9


def design(high, f, fs, two_q):
    w = 2.0 * math.pi * f / fs
    c = math.cos(w)
    alpha = math.sin(w) / two_q
    a0 = 1.0 + alpha
    if high:
        b0, b1 = (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0
    else:
        b0, b1 = (1.0 - c) / 2.0 / a0, (1.0 - c) / a0
    return (b0, b1, b0, -2.0 * c / a0, (1.0 - alpha) / a0)


SECTIONS = [design(False, 6000.0, ANALYSIS_RATE, q) for q in TWO_Q] + [design(True, 1000.0, ANALYSIS_RATE, q) for q in TWO_Q]
# The high-pass above the LFE's band, fed from the low-pass as the 1 kHz one is.
ABOVE_LFE = [design(True, 500.0, ANALYSIS_RATE, q) for q in TWO_Q]
# A channel is low only when less than this share of it lies above 500 Hz.
LOW_ABOVE_LFE_SHARE = 0.045


class Channel:
    def __init__(self, ratio):
        self.ratio = ratio
        self.low = 0.0
        self.band = 0.0
        self.above = 0.0
        self.samples = 0

    def window(self, bits):
        """One window of +1/-1 samples: the decimator and the filters start afresh."""
        r = self.ratio
        i3 = np.cumsum(np.cumsum(np.cumsum(bits)))
        taken = i3[r - 1::r]
        c = taken
        for _ in range(3):
            c = c - np.concatenate(([0], c[:-1]))
        v = c.astype(np.float64) / float(r * r * r)
        states = [[0.0, 0.0] for _ in SECTIONS]
        above_states = [[0.0, 0.0] for _ in ABOVE_LFE]
        settle = ANALYSIS_RATE // 20
        for u in v.tolist():
            outs = []
            for (b0, b1, b2, a1, a2), s in zip(SECTIONS, states):
                y = b0 * u + s[0]
                s[0] = s[1] + b1 * u - a1 * y
                s[1] = b2 * u - a2 * y
                outs.append(y)
                u = y
            a = outs[1]
            for (b0, b1, b2, a1, a2), s in zip(ABOVE_LFE, above_states):
                y = b0 * a + s[0]
                s[0] = s[1] + b1 * a - a1 * y
                s[1] = b2 * a - a2 * y
                a = y
            if settle > 0:
                settle -= 1
            else:
                self.low += outs[1] * outs[1]
                self.band += outs[3] * outs[3]
                self.above += a * a
                self.samples += 1

    def level(self):
        if self.samples == 0:
            return 0.0, 0.0, 0.0
        m = self.low / self.samples
        rms = math.sqrt(m)
        share = above = 0.0
        if m > 0:
            share = min(1.0, max(0.0, math.sqrt(self.band / self.samples) / rms))
            above = min(1.0, max(0.0, math.sqrt(self.above / self.samples) / rms))
        return rms, share, above


def starts_of(total, window, align):
    if total < window or total == 0 or window == 0 or align == 0:
        return []
    margin = math.floor(total * 0.1)
    usable = max(0, total - 2 * margin)
    if usable < window:
        margin, usable = 0, total
    n = max(1, usable // window)
    count = min(n, 24)
    out = []
    for k in range(count):
        offset = (usable - window) // 2 if n == 1 else min((usable - window) * k, 2**64 - 1) // (count - 1)
        start = (margin + offset) // align * align
        if start not in out:
            out.append(start)
    return out


def signs(raw, bitorder):
    return np.unpackbits(np.frombuffer(raw, dtype=np.uint8), bitorder=bitorder).astype(np.int64) * 2 - 1


def measure_dsf(data):
    assert data[0:4] == b"DSD "
    fmt = 28
    assert data[fmt:fmt + 4] == b"fmt "
    fmt_size = struct.unpack_from("<Q", data, fmt + 4)[0]
    _, _, ch_type, channels, rate, _, sample_count, block = struct.unpack_from("<IIIIIIQI", data, fmt + 12)
    at = fmt + fmt_size
    assert data[at:at + 4] == b"data"
    offset = at + 12
    blocks = -(-sample_count // 32768)
    group = block * channels
    window = max(1, (rate // 32) // block) * group
    total = blocks * group
    meters = [Channel(max(1, rate // ANALYSIS_RATE)) for _ in range(channels)]
    windows = 0
    for start in starts_of(total, window, group):
        length = min(total - start, window) // group * group
        if length == 0:
            continue
        buf = data[offset + start:offset + start + length]
        assert len(buf) == length
        groups = np.frombuffer(buf, dtype=np.uint8).reshape(-1, channels, block)
        for c, m in enumerate(meters):
            m.window(signs(groups[:, c, :].tobytes(), "little"))
        windows += 1
    return windows, True, ch_type, [m.level() for m in meters]


def dff_chunks(data, at, end):
    while at + 12 <= end:
        cid = data[at:at + 4]
        size = struct.unpack_from(">Q", data, at + 4)[0]
        yield cid, at + 12, size
        at += 12 + size + (size & 1)


def measure_dff(data, frame_window):
    assert data[0:4] == b"FRM8" and data[12:16] == b"DSD "
    channels = rate = None
    sound = None
    for cid, body, size in dff_chunks(data, 16, len(data)):
        if cid == b"PROP":
            assert data[body:body + 4] == b"SND "
            for pid, pbody, _ in dff_chunks(data, body + 4, body + size):
                if pid == b"FS  ":
                    rate = struct.unpack_from(">I", data, pbody)[0]
                elif pid == b"CHNL":
                    channels = struct.unpack_from(">H", data, pbody)[0]
                elif pid == b"CMPR":
                    assert data[pbody:pbody + 4] == b"DSD ", "only plain DSD is judged here"
        elif cid == b"DSD ":
            sound = (body, size)
    offset, sound_bytes = sound
    frame = channels * FRAME_BYTES
    frames = sound_bytes // frame
    s, e = 0, frames
    if frame_window is not None:
        s = min(frame_window[0], frames)
        e = min(frame_window[0] + frame_window[1], frames)
    window = DFF_WINDOW_FRAMES * frame
    meters = [Channel(max(1, rate // ANALYSIS_RATE)) for _ in range(channels)]
    windows = 0
    for start in starts_of(e - s, DFF_WINDOW_FRAMES, 1):
        start = (start + s) * frame
        length = min(sound_bytes - start, window) // channels * channels
        if length == 0:
            continue
        interleaved = np.frombuffer(data[offset + start:offset + start + length], dtype=np.uint8).reshape(-1, channels)
        for c, m in enumerate(meters):
            m.window(signs(interleaved[:, c].tobytes(), "big"))
        windows += 1
    return windows, False, 0, [m.level() for m in meters]


def evidence(levels):
    valid = [rms for rms, _, _ in levels if not math.isnan(rms)]
    loudest = max(valid) if valid else 0.0
    out = []
    for rms, share, above in levels:
        silent = loudest > 0 and (not rms > 0 or 20 * math.log10(rms / loudest) < -50)
        low = rms > 0 and share < 0.15 and above < LOW_ABOVE_LFE_SHARE
        out.append("silent" if silent else "low" if low else "full")
    return out


def parse_devtool(text):
    lines = text.splitlines()
    head = lines[0].split()
    assert head[0] == "windows" and head[2] == "dsf" and head[4] == "type", lines[0]
    chans = []
    for k, line in enumerate(lines[1:]):
        w = line.split()
        assert (w[0] == "channel" and int(w[1]) == k and w[2] == "rms" and w[4] == "share" and w[6] == "above_lfe"
                and w[8] == "evidence"), line
        chans.append((float(w[3]), float(w[5]), float(w[7]), w[9]))
    return int(head[1]), head[3] == "1", int(head[5]), chans


def main():
    devtool = sys.argv[1]
    failures = 0
    for case in sys.argv[2:]:
        path, frames, expect = case.split("|")
        frame_window = tuple(int(x) for x in frames.split(",")) if frames else None
        with open(path, "rb") as f:
            data = f.read()
        if path.lower().endswith(".dsf"):
            mine = measure_dsf(data)
        else:
            mine = measure_dff(data, frame_window)
        argv = [devtool, "measure", path] + (["--frames", str(frame_window[0]), str(frame_window[1])] if frame_window else [])
        run = subprocess.run(argv, capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{case}: devtool failed: {run.stderr}")
            failures += 1
            continue
        windows, is_dsf, ch_type, chans = parse_devtool(run.stdout)
        problems = []
        if (windows, is_dsf, ch_type) != mine[:3]:
            problems.append(f"header {(windows, is_dsf, ch_type)} != {mine[:3]}")
        if len(chans) != len(mine[3]):
            problems.append(f"{len(chans)} channels != {len(mine[3])}")
        ev = evidence(mine[3])
        worst = max([abs(a[i] - b[i]) for a, b in zip(chans, mine[3]) for i in range(3)] + [0.0])
        for k, ((rms, share, above, e), (my_rms, my_share, my_above), my_e) in enumerate(zip(chans, mine[3], ev)):
            if (abs(rms - my_rms) > TOLERANCE or abs(share - my_share) > TOLERANCE or abs(above - my_above) > TOLERANCE
                    or e != my_e):
                problems.append(f"channel {k}: devtool {rms} {share} {above} {e}, numpy {my_rms} {my_share} {my_above} {my_e}")
        if expect and expect.split(",") != ev:
            problems.append(f"evidence {ev}, expected {expect}")
        if mine[0] == 0:
            problems.append("no window measured")
        status = "ok" if not problems else "MISMATCH"
        print(f"{status} {path} windows {mine[0]} largest difference {worst:.3g} " + " ".join(f"{r:.6g}/{s:.4g}/{a:.4g}/{e}" for (r, s, a), e in zip(mine[3], ev)))
        for p in problems:
            print("  " + p)
        failures += bool(problems)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
