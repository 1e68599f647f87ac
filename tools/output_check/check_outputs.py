#!/usr/bin/env python3
"""Runs velnomar-devtool on a fixed set of inputs and compares what it prints
and writes with the SHA-256 sums recorded in golden_outputs.txt.

Every output a user can see is covered: standard output, standard error, the
files a command writes and its exit code. Inputs are made by the devtool itself
(dsd-gen) or come from the small texts beside this script, and every command
runs in a scratch folder with relative paths, so the outputs do not depend on
where the check runs.

usage: check_outputs.py --devtool PATH [--golden FILE] [--record] [--keep DIR] [--part PART]
       check_outputs.py --list-parts
  --record  writes the golden file from this devtool instead of comparing
  --keep    runs in DIR and leaves the outputs there (to look at a mismatch)
  --part    checks one part only: "commands" (every case but the message
            sweep) or the sweep of one catalogue ("BUILD_TEXTS" ...); the parts
            together check every output, and CTest runs them side by side
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SECTOR = 2048


def sha256(data):
    return hashlib.sha256(data).hexdigest()


# --- inputs ---------------------------------------------------------------

def load_sparse_hex(path):
    """The image text: "size N" and "<byte offset> <hex bytes>" lines; the rest is zero."""
    image = None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, value = line.split()
            if key == "size":
                image = bytearray(int(value))
            else:
                chunk = bytes.fromhex(value)
                offset = int(key)
                image[offset:offset + len(chunk)] = chunk
    return bytes(image)


def sectors(image, first, count=1):
    return image[first * SECTOR:(first + count) * SECTOR]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def stereo_project():
    """A stereo DST project with every master text field filled (some with Latin-1 letters)."""
    fields = [f"{level}{kind}{phonetic}" for phonetic in ["", "Phonetic"] for level in ["album", "disc"]
              for kind in ["Title", "Artist", "Publisher", "Copyright"]]
    master_text = {name: f"{name} \u00e9t\u00e9 {i}" if i % 3 == 0 else f"{name} {i}" for i, name in enumerate(fields)}
    return json.dumps({
        "specVersion": {"major": 1, "minor": 20},
        "textChannels": [{"languageCode": "EN", "characterSet": "Iso8859_1"}],
        "masterText": [master_text],
        "areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "compression": "fast",
                   "audio": {"tracks": [{"dffPath": "music2.dff"}]},
                   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}],
        "extensionArea": {"n": [1e16, 0.1, 18446744073709551615], "t": "\u00e9\U0001f3b5"},
    }, ensure_ascii=False, indent=1)


def make_inputs(work):
    image = load_sparse_hex(os.path.join(HERE, "disc_image.hex"))
    write(os.path.join(work, "disc.iso"), image)
    # The third Master TOC copy drifts in its last byte.
    damaged = bytearray(image)
    damaged[530 * SECTOR + SECTOR - 1] ^= 0x01
    write(os.path.join(work, "damaged.iso"), bytes(damaged))
    # Stereo area: TOC-1 at 544 (lists at 545..548, track text at 581), 3 tracks;
    # multichannel area: TOC-1 at 636 (track text at 641), 2 tracks.
    for name, first, count in [("mtoc.bin", 510, 1), ("mtext0.bin", 511, 1), ("mtext1.bin", 512, 1),
                               ("atoc2.bin", 544, 1), ("atoc6.bin", 636, 1), ("trl1.bin", 545, 1),
                               ("trl2.bin", 546, 1), ("igl.bin", 547, 2), ("ttxt2.bin", 581, 3),
                               ("trl1_6.bin", 637, 1), ("ttxt6.bin", 641, 3), ("zero.bin", 0, 1)]:
        write(os.path.join(work, name), sectors(image, first, count))

    with open(os.path.join(HERE, "maximal_project.json"), encoding="utf-8") as f:
        write(os.path.join(work, "maximal.json"), f.read())
    projects = {
        "empty.json": '{"areas": [], "specVersion": {"minor": 30, "major": 1}}',
        "stereo.json": stereo_project(),
        "typo.json": '{"specVersion": {"major": 1, "minor": 30},\n  "areas": [], "albm": 1}',
        "syntax.json": '{"specVersion": {"major": 1, "minor": 30},\n  "areas": [,]}',
        "type.json": '{"specVersion": {"major": "one", "minor": 30}, "areas": []}',
        "repeat.json": '{"areas": [], "areas": [], "specVersion": {"major": 1, "minor": 30}}',
        "short-text.json": '{"specVersion": {"major": 1, "minor": 30}, "areas": [],\n'
                           ' "masterText": [{"albumTitle": "Demo"}]}',
        "value.json": '{"specVersion": {"major": 1, "minor": 30}, "areas": [{"kind": "quad"}]}',
        "charset.json": '{"specVersion": {"major": 1, "minor": 30}, "areas": [],\n'
                        ' "textChannels": [{"languageCode": "en", "characterSet": "Latin9"}]}',
    }
    for name, text in projects.items():
        write(os.path.join(work, name), text)


# --- the commands ---------------------------------------------------------

LEVELS = ["max", "high", "fast", "turbo"]
CATALOGUES = ["BUILD_TEXTS", "AUDIO_READ_TEXTS", "FIELD_LABELS", "DESKTOP_TEXTS", "SUMMARY_TEXTS", "CHANNEL_TEXTS"]
# Every placeholder name the catalogues use, each given a count that picks a
# plural form, so that filling and plural selection are both exercised.
PLACEHOLDERS = ("active actual album allowed area areas asked at audio built bytes cause channel channels character "
                "chars code coding column count date declared detail dir disc dst dual dual_gb entries expected field "
                "file filled first format frame frames got have image kind kinds lang layout limit line list map max "
                "mch ms n name names need of option path points position positions proposed rate reason role roles "
                "sectors single single_gb size skipped sounding state stereo tail tmp total track tracks type v value "
                "verdict version what where word x").split()


def cases():
    """(name, argv, files written) in the order they run; later commands read earlier outputs."""
    c = [
        ("help", ["--help"], []),
        ("no-command", [], []),
        ("unknown-command", ["no-such-command"], []),
        # dsd-gen
        ("dsd-gen/music2", ["dsd-gen", "--channels", "2", "--seconds", "0.2", "music2.dff"], ["music2.dff"]),
        ("dsd-gen/noise6", ["dsd-gen", "--channels", "6", "--seconds", "0.1", "--seed", "7", "--signal", "noise",
                            "noise6.dff"], ["noise6.dff"]),
        ("dsd-gen/sine2-dsf", ["dsd-gen", "--channels", "2", "--seconds", "0.1", "--signal", "sine", "sine2.dsf"],
         ["sine2.dsf"]),
        ("dsd-gen/sine1-dsf", ["dsd-gen", "--channels", "1", "--seconds", "0.05", "--signal", "sine", "sine1.dsf"],
         ["sine1.dsf"]),
        ("dsd-gen/multitone5", ["dsd-gen", "--channels", "5", "--seconds", "0.05", "--seed", "2", "--signal",
                                "multitone", "multi5.dff"], ["multi5.dff"]),
        ("dsd-gen/silence5-dsf", ["dsd-gen", "--channels", "5", "--seconds", "0.05", "--signal", "silence",
                                  "silence5.dsf"], ["silence5.dsf"]),
        ("dsd-gen/channel-signals", ["dsd-gen", "--seconds", "0.05", "--channel-signals",
                                     "music,silence,sine:50,sine:1000:0.3,noise", "signals5.dsf"], ["signals5.dsf"]),
        ("dsd-gen/bad-channel-signal", ["dsd-gen", "--seconds", "0.05", "--channel-signals", "music,sine:", "x.dff"],
         []),
        ("dsd-gen/seven-channels", ["dsd-gen", "--channels", "7", "--seconds", "1", "x.dff"], []),
        ("dsd-gen/wav", ["dsd-gen", "--channels", "2", "--seconds", "1", "x.wav"], []),
    ]
    # dst-encode at every level, then decode and pack each result.
    for level in LEVELS:
        c.append((f"dst-encode/{level}", ["dst-encode", "--level", level, "--threads", "2", "music2.dff",
                                          f"music2-{level}.dff"], [f"music2-{level}.dff"]))
    c += [
        ("dst-encode/noise6-fast", ["dst-encode", "--level", "fast", "--threads", "2", "noise6.dff",
                                    "noise6-fast.dff"], ["noise6-fast.dff"]),
        ("dst-encode/multi5-turbo", ["dst-encode", "--level", "turbo", "--threads", "2", "multi5.dff",
                                     "multi5-turbo.dff"], ["multi5-turbo.dff"]),
        ("dst-encode/from-dsf", ["dst-encode", "--level", "turbo", "--threads", "2", "sine2.dsf", "sine2-turbo.dff"],
         ["sine2-turbo.dff"]),
        ("dst-encode/silence-dsf", ["dst-encode", "--level", "high", "--threads", "2", "silence5.dsf",
                                    "silence5-high.dff"], ["silence5-high.dff"]),
        ("dst-encode/one-channel", ["dst-encode", "--threads", "2", "sine1.dsf", "sine1.dff"], []),
        ("dst-encode/already-dst", ["dst-encode", "music2-fast.dff", "again.dff"], []),
        ("dst-encode/missing", ["dst-encode", "missing.dff", "out.dff"], []),
        ("dst-encode/bad-level", ["dst-encode", "--level", "extreme", "music2.dff", "out.dff"], []),
        ("dst-encode/not-dff", ["dst-encode", "music2.dff", "out.dsf"], []),
        ("dst-encode-fixed", ["dst-encode-fixed", "--order", "8", "--map", "1", "noise6.dff", "noise6-fixed.dff"],
         ["noise6-fixed.dff"]),
    ]
    for coded in [f"music2-{level}" for level in LEVELS] + ["noise6-fast", "multi5-turbo", "noise6-fixed"]:
        c.append((f"dst-decode/{coded}", ["dst-decode", "--threads", "2", f"{coded}.dff", f"{coded}-back.dff"],
                  [f"{coded}-back.dff"]))
    c.append(("dst-decode/plain", ["dst-decode", "music2.dff", "x.dff"], []))
    for coded in [f"music2-{level}" for level in LEVELS] + ["noise6-fast", "multi5-turbo", "silence5-high", "sine2-turbo"]:
        c.append((f"pack-dst/{coded}", ["pack-dst", f"{coded}.dff", f"{coded}.bin"], [f"{coded}.bin"]))
    c += [
        ("pack-dst/plain", ["pack-dst", "music2.dff", "plain.bin"], []),
        ("pack-dst/missing", ["pack-dst", "missing.dff", "missing.bin"], []),
        ("pack-dst/usage", ["pack-dst", "music2-fast.dff"], []),
    ]
    # structure: each on-disc structure of the image, parsed and emitted again.
    c += [
        ("structure/master-toc", ["structure", "master-toc", "mtoc.bin"], []),
        ("structure/master-text-0", ["structure", "master-text", "--text-channels", "2", "--channel", "0",
                                     "mtext0.bin"], []),
        ("structure/master-text-1", ["structure", "master-text", "--text-channels", "2", "--channel", "1",
                                     "mtext1.bin"], []),
        ("structure/area-toc-2", ["structure", "area-toc", "atoc2.bin"], []),
        ("structure/area-toc-6", ["structure", "area-toc", "atoc6.bin"], []),
        ("structure/trl1", ["structure", "trl1", "--tracks", "3", "trl1.bin"], []),
        ("structure/trl1-6", ["structure", "trl1", "--tracks", "2", "trl1_6.bin"], []),
        ("structure/trl2", ["structure", "trl2", "--tracks", "3", "trl2.bin"], []),
        ("structure/igl", ["structure", "igl", "--tracks", "3", "igl.bin"], []),
        ("structure/track-text-2", ["structure", "track-text", "--tracks", "3", "--charset", "Iso646", "--charset",
                                    "Iso8859_1", "ttxt2.bin"], []),
        ("structure/track-text-6", ["structure", "track-text", "--tracks", "2", "--charset", "Iso646", "--charset",
                                    "1", "ttxt6.bin"], []),
        ("structure/zero-master-toc", ["structure", "master-toc", "zero.bin"], []),
        ("structure/zero-area-toc", ["structure", "area-toc", "zero.bin"], []),
        ("structure/trl1-300", ["structure", "trl1", "--tracks", "300", "trl1.bin"], []),
        ("structure/wrong-kind", ["structure", "area-toc", "mtoc.bin"], []),
        ("structure/unknown-kind", ["structure", "toc", "mtoc.bin"], []),
        ("structure/unknown-charset", ["structure", "track-text", "--charset", "Latin9", "ttxt2.bin"], []),
        ("structure/missing", ["structure", "igl", "missing.bin"], []),
        # image-layout
        ("image-layout/disc", ["image-layout", "disc.iso"], []),
        ("image-layout/damaged", ["image-layout", "damaged.iso"], []),
        ("image-layout/not-an-image", ["image-layout", "music2.dff"], []),
        ("image-layout/missing", ["image-layout", "none.iso"], []),
        ("image-layout/usage", ["image-layout"], []),
    ]
    # project-read / project-compact
    for name in ["maximal", "empty", "stereo"]:
        for command in ["project-read", "project-compact"]:
            c.append((f"{command}/{name}", [command, f"{name}.json"], []))
    for name in ["typo", "syntax", "type", "repeat", "short-text", "value", "charset", "missing"]:
        for lang in ["en", "ru"]:
            c.append((f"project-read/{name}-{lang}", ["project-read", f"{name}.json", "--lang", lang], []))
    c += [
        ("project-compact/typo", ["project-compact", "typo.json"], []),
        ("project-read/usage", ["project-read"], []),
        ("project-read/bad-lang", ["project-read", "empty.json", "--lang", "de"], []),
    ]
    # text-encode / text-check in every character set
    texts = {
        "Iso646": ["Abbey Road", "caf\u00e9"],
        "Iso8859_1": ["Caf\u00e9 \u00c6ther \u00ff", "\u20ac"],
        "RisShiftJis": ["\u6771\u4eac \u30c6\u30b9\u30c8 \uff21", "\uac00"],
        "KscKorean": ["\ud55c\uad6d\uc5b4 \ud14c\uc2a4\ud2b8", "\u00e9"],
        "GbChinese": ["Abbey Road", "\u4e2d\u6587\u6d4b\u8bd5", "\u20ac"],
        "Big5": ["\u4e2d\u6587\u6e2c\u8a66", "\u00e9"],
        "Iso8859_1Esc": ["Caf\u00e9", "\u0416"],
    }
    for charset, samples in texts.items():
        for i, text in enumerate(samples):
            c.append((f"text-encode/{charset}-{i}", ["text-encode", charset, text], []))
        c.append((f"text-check/{charset}", ["text-check", charset, "\u00e9\u0416\u4e2d\ud55c\u20ac\u30c6A"], []))
    c += [
        ("text-encode/unknown-charset", ["text-encode", "Latin9", "x"], []),
        ("text-encode/usage", ["text-encode", "Iso646"], []),
    ]
    # pause-plan: a split pause, a pause longer than the file's, a word too large
    c += [
        ("pause-plan/split", ["pause-plan", "75", "150", "150"], []),
        ("pause-plan/longer", ["pause-plan", "147", "40", "40"], []),
        ("pause-plan/too-large", ["pause-plan", "4294967296", "0", "0"], []),
    ]
    # message: single cases with their edges, then a sweep over every code.
    c += [
        ("message/usage", ["message", "BUILD_TEXTS", "0"], []),
        ("message/unknown-catalogue", ["message", "NO_SUCH", "0", "en"], []),
        ("message/code-out-of-range", ["message", "BUILD_TEXTS", "100000", "en"], []),
        ("message/bad-lang", ["message", "BUILD_TEXTS", "0", "de"], []),
        ("message/not-name-value", ["message", "BUILD_TEXTS", "0", "en", "novalue"], []),
        ("message/all-bad-lang", ["message", "SUMMARY_TEXTS", "all", "de"], []),
        ("message/all-not-name-value", ["message", "SUMMARY_TEXTS", "all", "en", "novalue"], []),
    ]
    return c


def run(devtool, work, argv):
    p = subprocess.run([devtool] + argv, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
    return p.returncode, p.stdout, p.stderr


def command_results(devtool, work):
    """Yields (case name, output name, recorded value) for every output of the commands."""
    for name, argv, files in cases():
        for f in files:
            if os.path.exists(os.path.join(work, f)):
                os.remove(os.path.join(work, f))
        code, out, err = run(devtool, work, argv)
        yield name, "exit", str(code)
        yield name, "stdout", sha256(out)
        yield name, "stderr", sha256(err)
        for f in files:
            path = os.path.join(work, f)
            if os.path.exists(path):
                with open(path, "rb") as fh:
                    yield name, "file:" + f, sha256(fh.read())
            else:
                yield name, "file:" + f, "absent"


def message_results(devtool, work, catalogues):
    """The message sweep's records of the catalogues."""
    # Every message of every catalogue in both languages: one record per
    # catalogue and language over each code's exit code and output, as a run
    # of "message CATALOGUE CODE LANG" gives them. The counts given to the
    # placeholders cycle through 1, 3, 5 and 22, so that each plural form is
    # picked somewhere; "message CATALOGUE all" expands every code with one
    # count, so each count takes one run and gives the codes it belongs to.
    fills = ["1", "3", "5", "22"]
    for catalogue in catalogues:
        code, out, err = run(devtool, work, ["message", catalogue, "1000000", "en"])
        m = re.search(rb"\(0-([0-9]+)\)", err)
        count = int(m.group(1)) + 1 if m else 0
        for lang in ["en", "ru"]:
            texts = [None] * count
            for k, fill in enumerate(fills):
                args = [f"{n}={fill}" for n in PLACEHOLDERS]
                code, out, err = run(devtool, work, ["message", catalogue, "all", lang] + args)
                lines = out.decode("utf-8").splitlines() if code == 0 and not err else []
                if len(lines) != count:
                    raise SystemExit(f"message {catalogue} all {lang}: exit {code}, {len(lines)} texts for "
                                     f"{count} codes: {err.decode('utf-8', 'replace')}")
                for c in range(k, count, len(fills)):
                    texts[c] = json.loads(lines[c])
            digest = hashlib.sha256()
            for text in texts:
                digest.update(b"0\0" + text.encode("utf-8") + b"\n\0\0")
            name = f"message-sweep/{catalogue}-{lang}"
            yield name, "codes", str(count)
            yield name, "outputs", digest.hexdigest()


def results(devtool, work, part):
    """Yields (case name, output name, recorded value) for every output of the part (None: all)."""
    if part in (None, "commands"):
        yield from command_results(devtool, work)
    if part != "commands":
        yield from message_results(devtool, work, CATALOGUES if part is None else [part])


def in_part(key, part):
    """Whether a record's key ("<case> <output>") belongs to the part."""
    if part is None:
        return True
    sweep = key.startswith("message-sweep/")
    if part == "commands":
        return not sweep
    return sweep and key.split(" ", 1)[0].rsplit("-", 1)[0] == "message-sweep/" + part


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--devtool")
    ap.add_argument("--golden", default=os.path.join(HERE, "golden_outputs.txt"))
    ap.add_argument("--record", action="store_true")
    ap.add_argument("--keep")
    ap.add_argument("--part", choices=["commands"] + CATALOGUES)
    ap.add_argument("--list-parts", action="store_true", help="prints the parts, one a line, and stops")
    a = ap.parse_args()
    if a.list_parts:
        print("\n".join(["commands"] + CATALOGUES))
        return 0
    if not a.devtool:
        ap.error("--devtool is required")
    if a.record and a.part:
        ap.error("--record writes the whole golden file: give no --part")
    devtool = os.path.abspath(a.devtool)

    with tempfile.TemporaryDirectory() as scratch:
        work = a.keep or scratch
        os.makedirs(work, exist_ok=True)
        make_inputs(work)
        got = [f"{name} {what} {value}" for name, what, value in results(devtool, work, a.part)]

    if a.record:
        with open(a.golden, "w", encoding="ascii") as f:
            f.write("# velnomar-devtool outputs on the inputs of check_outputs.py: <case> <output> <SHA-256 or value>.\n"
                    "# Written by check_outputs.py --record; every line must hold for the check to pass.\n")
            f.write("\n".join(got) + "\n")
        print(f"recorded {len(got)} outputs in {a.golden}")
        return 0

    with open(a.golden, encoding="ascii") as f:
        want = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    want_map = {key: line for line in want if in_part(key := line.rsplit(" ", 1)[0], a.part)}
    got_map = {line.rsplit(" ", 1)[0]: line for line in got}
    bad = 0
    for key, line in want_map.items():
        if key not in got_map:
            print(f"missing output: {line}")
            bad += 1
        elif got_map[key] != line:
            print(f"changed: {key}\n  before: {line.rsplit(' ', 1)[1]}\n  now:    {got_map[key].rsplit(' ', 1)[1]}")
            bad += 1
    for key, line in got_map.items():
        if key not in want_map:
            print(f"new output not in the golden file: {line}")
            bad += 1
    if bad:
        print(f"{bad} of {len(want_map)} outputs differ (run with --keep DIR to look at them)")
        return 1
    print(f"all {len(want_map)} outputs unchanged")
    return 0


if __name__ == "__main__":
    sys.exit(main())
