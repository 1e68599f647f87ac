#!/usr/bin/env python3
"""The whole disc build on a two-area disc: a stereo and a six-channel track of
a music-like signal, DST at max, all cores, through `velnomar-devtool build`.

For every run it prints, per stage (encoding, assembling, self-check), the wall
time, the processor time of the whole process (user + system, all threads) and
the mean number of busy workers (processor time / wall), then the total wall
time, the real-time factor (programme seconds / wall seconds), the 74-minute
extrapolation, the peak resident set, the image's SHA-256 and the machine's
load average before and after the run.

The stages are told apart by the build's own progress lines; the processor
time at each change is read from /proc, so any build of the devtool can be
measured, old or new. With several build folders the runs alternate, round by
round, so that they share the machine's load.

usage: author_disc.py --build DIR [--build DIR ...] [--minutes M] [--rounds R]
                      [--short-minutes S] [--work DIR]
  --minutes        the long programme per area (default 10)
  --short-minutes  a second, short programme whose peak memory is set beside
                   the long one's (default 1; 0 skips it)
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

STAGES = ("encode", "assemble", "self-check")


def cpu_seconds(pid):
    """User + system seconds of the process's threads so far (ended ones included)."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def project(work, seconds):
    texts = {k: "" for k in (
        "albumArtist", "albumPublisher", "albumCopyright", "discTitle", "discArtist", "discPublisher",
        "discCopyright", "albumTitlePhonetic", "albumArtistPhonetic", "albumPublisherPhonetic",
        "albumCopyrightPhonetic", "discTitlePhonetic", "discArtistPhonetic", "discPublisherPhonetic",
        "discCopyrightPhonetic")}
    texts["albumTitle"] = "Bench"

    def area(kind, count, path):
        return {"kind": kind, "channels": {"count": count}, "frameFormat": "dst", "compression": "max",
                "audio": {"tracks": [{"dffPath": path}]},
                "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}

    p = {"specVersion": {"major": 1, "minor": 20}, "fileSystem": True,
         "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}], "masterText": [texts],
         "areas": [area("stereo", 2, os.path.join(work, f"st{seconds}.dff")),
                   area("multichannel", 6, os.path.join(work, f"mc{seconds}.dff"))]}
    path = os.path.join(work, f"p{seconds}.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(p, f)
    return path


def make_inputs(devtool, work, seconds):
    for channels, seed, name in ((2, 1, "st"), (6, 2, "mc")):
        out = os.path.join(work, f"{name}{seconds}.dff")
        if not os.path.exists(out):
            subprocess.run([devtool, "dsd-gen", "--channels", str(channels), "--seconds", str(seconds),
                            "--signal", "music", "--seed", str(seed), out], check=True, stdout=subprocess.DEVNULL)
    return project(work, seconds)


def run_build(devtool, project_path, image):
    """One build; per stage (wall, cpu), peak RSS in kB, exit code."""
    if os.path.exists(image):
        os.remove(image)
    load_before = os.getloadavg()[0]
    start = time.monotonic()
    proc = subprocess.Popen([devtool, "build", project_path, image], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, bufsize=1)
    marks = {"encode": (start, 0.0)}
    tail = []
    for line in proc.stderr:
        stage = "assemble" if line.startswith("assembling") else "self-check" if line.startswith("self-check") else None
        if stage and stage not in marks:
            try:
                marks[stage] = (time.monotonic(), cpu_seconds(proc.pid))
            except OSError:
                marks[stage] = (time.monotonic(), None)
        tail = (tail + [line.rstrip()])[-3:]
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    end = (time.monotonic(), usage.ru_utime + usage.ru_stime)
    spans = {}
    order = [s for s in STAGES if s in marks] + ["end"]
    points = [marks[s] for s in STAGES if s in marks] + [end]
    for stage, a, b in zip(order, points, points[1:]):
        cpu = None if a[1] is None or b[1] is None else b[1] - a[1]
        spans[stage] = (b[0] - a[0], cpu)
    return spans, end[0] - start, usage.ru_maxrss, proc.returncode, tail, load_before, os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", required=True)
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--short-minutes", type=float, default=1)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--work")
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.build]
    devtools = [os.path.join(b, "tools", "velnomar-devtool") for b in builds]
    if args.work:
        os.makedirs(args.work, exist_ok=True)
        return measure(args, builds, devtools, args.work)
    with tempfile.TemporaryDirectory(prefix="author-disc-") as work:
        return measure(args, builds, devtools, work)


def measure(args, builds, devtools, work):
    seconds = int(args.minutes * 60)
    long_project = make_inputs(devtools[0], work, seconds)
    print(f"author {args.minutes:g} min stereo + 6ch, DST max, {os.cpu_count()} cores; inputs in {work}")
    print(f"{'build':<28} {'round':>5} {'stage':<10} {'wall s':>8} {'cpu s':>9} {'busy':>6}")
    failed = False
    for r in range(1, args.rounds + 1):
        for build, devtool in zip(builds, devtools):
            image = os.path.join(work, "disc.iso")
            spans, wall, rss, code, tail, load0, load1 = run_build(devtool, long_project, image)
            name = os.path.basename(os.path.dirname(build)) + "/" + os.path.basename(build)
            for stage, (w, c) in spans.items():
                busy = f"{c / w:6.2f}" if c is not None and w > 0 else "     -"
                cpu = f"{c:9.1f}" if c is not None else "        -"
                print(f"{name:<28} {r:>5} {stage:<10} {w:8.1f} {cpu} {busy}")
            if code != 0:
                print(f"  build failed ({code}): {' | '.join(tail)}")
                failed = True
                continue
            share = spans.get("self-check", (0, 0))[0] / wall * 100 if wall > 0 else 0
            print(f"{name:<28} {r:>5} total      {wall:8.1f}   rtf {seconds / wall:5.2f}  74 min in "
                  f"{74 * 60 * wall / seconds / 60:5.1f} min  self-check {share:4.1f}%  peak RSS {rss / 1024:.0f} MB"
                  f"  load {load0:.1f}->{load1:.1f}  sha256 {sha256(image)[:16]}")
            os.remove(image)
    if args.short_minutes > 0:
        short_seconds = int(args.short_minutes * 60)
        short_project = make_inputs(devtools[0], work, short_seconds)
        for build, devtool in zip(builds, devtools):
            image = os.path.join(work, "short.iso")
            _, wall, rss, code, _, _, _ = run_build(devtool, short_project, image)
            print(f"{build}: {args.short_minutes:g} min disc: wall {wall:.1f} s, peak RSS {rss / 1024:.0f} MB"
                  + ("" if code == 0 else f" (failed: {code})"))
            if os.path.exists(image):
                os.remove(image)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
