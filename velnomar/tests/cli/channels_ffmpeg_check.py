#!/usr/bin/env python3
"""ffmpeg as the judge of what velnomar-cli channels says about each channel.

For every file given, ffmpeg decodes the DSD and measures the RMS level of each
channel after a 6 kHz low-pass (two second-order sections), and again with a
1 kHz high-pass (two sections) behind it, and with a 500 Hz one. A channel more
than 50 dB below the loudest is silent, one whose share of the level above
1 kHz is under 0.15 and above 500 Hz under 0.045 (next to nothing above an
LFE's band) is low frequencies only, any other is full band. The channels command's rows must
say the same. Prints one line per file and exits 1 on any disagreement.

usage: channels_ffmpeg_check.py VELNOMAR_CLI FILE...
"""

import re
import subprocess
import sys

LOW_PASS = "lowpass=f=6000,lowpass=f=6000"
HIGH_PASS = "highpass=f=1000,highpass=f=1000"
ABOVE_LFE = "highpass=f=500,highpass=f=500"
LOW_ABOVE_LFE_SHARE = 0.045


def is_low(lp, hp, above):
    """Low frequencies only, from the three levels in dB."""
    return 10 ** ((hp - lp) / 20) < 0.15 and 10 ** ((above - lp) / 20) < LOW_ABOVE_LFE_SHARE
ROW = re.compile(r"^ {2}[ 0-9]{2} {3}(silence|low frequencies only|full band)\s")


def levels(path, chain):
    p = subprocess.run(["ffmpeg", "-nostdin", "-v", "info", "-i", path, "-af",
                        chain + ",astats=measure_overall=none:measure_perchannel=RMS_level", "-f", "null", "-"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    return [float(v) for v in re.findall(r"RMS level dB: (-?[0-9.]+|-inf)", p.stderr)]


def ffmpeg_verdicts(path):
    low = levels(path, LOW_PASS)
    band = levels(path, LOW_PASS + "," + HIGH_PASS)
    above = levels(path, LOW_PASS + "," + ABOVE_LFE)
    loudest = max(low)
    out = []
    for lp, hp, a in zip(low, band, above):
        if lp < loudest - 50:
            out.append("silence")
        elif is_low(lp, hp, a):
            out.append("low frequencies only")
        else:
            out.append("full band")
    return out


def cli_verdicts(cli, path):
    p = subprocess.run([cli, "channels", path], stdout=subprocess.PIPE, text=True, check=True)
    return [m.group(1) for m in map(ROW.match, p.stdout.splitlines()) if m]


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    bad = 0
    for path in files:
        theirs, ours = ffmpeg_verdicts(path), cli_verdicts(cli, path)
        same = theirs == ours
        bad += not same
        print(f"{'ok' if same else 'DIFFERS'} {path}: ffmpeg {theirs}, channels {ours}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
