#!/usr/bin/python3
"""From outside: python3-mutagen tags kit DSF and DSDIFF files, velnomar-cli
project-from-folder makes a project of their folder, and this script reads the
file with Python's own json module: its layout (two-space indent, no line
break at the end), the area, the paths and titles as tagged, the first track
number from TRCK/TPOS and from the command line, --album-title over TALB. The
devtool's project-read must give back the file byte for byte, velnomar-cli
author must find the project valid, and the count of filled fields must equal
the devtool's tag-import on the project made with --no-tags.

project-from-em is checked on Edited Masters written by write_em_markers.py
from the DSDIFF layout: its project equals the devtool's em-project apart from
what the layout measurement rewrites, and a 6-channel master followed by a
2-channel one gives the stereo area first.

Usage: new_project_mutagen.py <velnomar-cli> <velnomar-devtool> <write_em_markers.py> <work folder>
"""
import json
import os
import subprocess
import sys

from mutagen.dsdiff import DSDIFF
from mutagen.dsf import DSF
from mutagen.id3 import TALB, TIT2, TPE1, TPOS, TRCK, TXXX

CLI, DEVTOOL, WRITE_EM, WORK = sys.argv[1:5]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def run(program, *args, code=0):
    r = subprocess.run([program, *args], capture_output=True, text=True)
    if r.returncode != code:
        sys.exit(f"{os.path.basename(program)} {' '.join(args)} ended with {r.returncode}, not {code}: {r.stdout}{r.stderr}")
    return r.stdout


def tag(f, frames):
    f.add_tags()
    for fr in frames:
        f.tags.add(fr)
    f.save()


album = os.path.join(WORK, "album")
os.mkdir(album)
first = os.path.join(album, "01 First.dsf")
second = os.path.join(album, "02 Second.dff")
for path in (first, second):
    run(DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1.2", path)
tag(DSF(first), [
    TALB(encoding=3, text="Tagged Album"),
    TIT2(encoding=3, text="First title"),
    TPE1(encoding=3, text="Artist One"),
    TRCK(encoding=3, text="3/9"),
    TPOS(encoding=3, text="2/3"),
    TXXX(encoding=3, desc="SACD_DISC_TITLE", text="Disc from tags"),
])
tag(DSDIFF(second), [
    TIT2(encoding=3, text="Second title"),
    TPE1(encoding=3, text="Artist Two"),
])

project = os.path.join(WORK, "p.json")
out = run(CLI, "project-from-folder", album, project).splitlines()
check("wrote line", out[0], f"wrote {project}: 1 area, 2 tracks")
filled_line = out[1].split()
check("filled line", filled_line[:3] + filled_line[4:], ["filled", "from", "tags:", "fields"])
filled = int(filled_line[3])

with open(project, encoding="utf-8") as fh:
    raw = fh.read()
check("no line break at the end", raw.endswith("}"), True)
p = json.loads(raw)
check("two-space indent", raw, json.dumps(p, indent=2, ensure_ascii=False))
check("project-read", run(DEVTOOL, "project-read", project), raw)

check("areas", [a["kind"] for a in p["areas"]], ["stereo"])
area = p["areas"][0]
check("paths", [t["dffPath"] for t in area["audio"]["tracks"]], [first, second])
rows = area["trackText"][0]["tracks"]
check("titles", [r["title"] for r in rows], ["First title", "Second title"])
check("performers", [r["performer"] for r in rows], ["Artist One", "Artist Two"])
check("trackOffset", area["trackOffset"], 2)
check("set", p["set"], {"size": 3, "sequence": 2})
check("album title", p["masterText"][0]["albumTitle"], "Tagged Album")
check("disc title", p["masterText"][0]["discTitle"], "Disc from tags")
check("author", run(CLI, "author", project).splitlines()[0], "project validated - pass an output path to build the .iso")

numbered = os.path.join(WORK, "numbered.json")
run(CLI, "project-from-folder", album, numbered, "--first-track-number", "stereo:5", "--album-title", "Given")
with open(numbered, encoding="utf-8") as fh:
    n = json.load(fh)
check("numbered trackOffset", n["areas"][0]["trackOffset"], 4)
check("given album title", n["masterText"][0]["albumTitle"], "Given")

bare = os.path.join(WORK, "bare.json")
check("no tag line", run(CLI, "project-from-folder", album, bare, "--no-tags"), f"wrote {bare}: 1 area, 2 tracks\n")
report = run(DEVTOOL, "tag-import", bare, os.path.join(WORK, "imported.json")).split()
check("filled like tag-import", ["filled", str(filled)], report[:2])

# Edited Masters: two tracks each, a pause and an index mark in the second.
em2 = os.path.join(WORK, "em2.dff")
em6 = os.path.join(WORK, "em6.dff")
run("/usr/bin/python3", WRITE_EM, em2, "2", "300", "Stereo artist", "Stereo title", "2@0", "0@10", "0@150", "4@200",
    "1@299")
run("/usr/bin/python3", WRITE_EM, em6, "6", "300", "", "", "2@0", "0@0", "0@160", "1@299")


def em_project(path):
    text = run(DEVTOOL, "em-project", path)
    return json.loads(text[:text.rindex("}") + 1])


def without_layout(area):
    """The area without what the layout measurement rewrites."""
    area = dict(area)
    area.pop("channels")
    area.pop("channelMap")
    area["tracks"] = [{k: v for k, v in t.items() if k != "channelMap"} for t in area["tracks"]]
    return area


one = os.path.join(WORK, "one.json")
run(CLI, "project-from-em", em2, one, "--no-tags")
with open(one, encoding="utf-8") as fh:
    check("project-from-em stereo", json.load(fh), em_project(em2))

both = os.path.join(WORK, "both.json")
run(CLI, "project-from-em", em6, em2, both)
with open(both, encoding="utf-8") as fh:
    b = json.load(fh)
check("areas of two masters", [a["kind"] for a in b["areas"]], ["stereo", "multichannel"])
check("stereo master area", b["areas"][0], em_project(em2)["areas"][0])
check("multichannel master area", without_layout(b["areas"][1]), without_layout(em_project(em6)["areas"][0]))
check("album title from the second master", b["masterText"][0]["albumTitle"], "Stereo title")

if failures:
    sys.exit("\n".join(failures))
print("ok")
