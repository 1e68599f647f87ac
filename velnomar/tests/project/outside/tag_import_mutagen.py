#!/usr/bin/python3
"""From outside: python3-mutagen tags kit DSF and DSDIFF files, the devtool's
tag-import and the desktop's import_tags (through desktop-call) fill a project
from them, and this script checks the result field by field and recounts the
filled fields from the JSON before and after.

The count follows the rule of the filled-field keys: every text of every
master-text locale, of every track-text row and of every area-text locale; an
ISRC and a genre per isrcGenre entry; a web link per track; each area's track
offset; and the project-wide date, album genres, disc genres, album catalogue,
disc web link, set and spec version above 1.20. A field counts when it is
filled after the import and was missing or empty before.

Usage: tag_import_mutagen.py <velnomar-devtool> <work folder>
"""
import json
import os
import subprocess
import sys

from mutagen.dsdiff import DSDIFF
from mutagen.dsf import DSF
from mutagen.id3 import TALB, TCON, TDAT, TIT2, TPE1, TPOS, TRCK, TSRC, TXXX, TYER

DEVTOOL, WORK = sys.argv[1], sys.argv[2]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def run(*args):
    r = subprocess.run([DEVTOOL, *args], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"devtool {' '.join(args)} failed ({r.returncode}): {r.stderr}")
    return r.stdout


def tag(f, enc, frames):
    f.add_tags()
    for fr in frames:
        f.tags.add(fr)


a = os.path.join(WORK, "a.dsf")
b = os.path.join(WORK, "b.dff")
run("dsd-gen", "--channels", "2", "--seconds", "0.2", a)
run("dsd-gen", "--channels", "2", "--seconds", "0.2", b)

long_title = "Long title " + "x" * 150  # over 127 bytes: the v2.4 size is synchsafe
# ID3v2.3 with UTF-16 and a byte-order mark.
f = DSF(a)
tag(f, 1, [
    TXXX(encoding=1, desc="SACD_SPEC_VERSION", text="1.30"),
    TXXX(encoding=1, desc="SACD_DISC_TITLE", text="Disc \u00e9t\u00e9"),
    TXXX(encoding=1, desc="SACD_GENRE_DISC", text="1/5;2/7"),
    TXXX(encoding=1, desc="SACD_TRACK_WEBLINK", text="http://a.example"),
    TXXX(encoding=1, desc="SACD_LANGUAGES", text="en/Iso646;de/Iso8859_1"),
    TXXX(encoding=1, desc="SACD_DISC_TITLE_1", text="Scheibe"),
    TIT2(encoding=1, text="Title A"),
    TPE1(encoding=1, text="Artist A"),
    TALB(encoding=1, text="Album A"),
    TCON(encoding=1, text="Jazz"),
    TSRC(encoding=1, text="us-abc-04-00001"),
    TRCK(encoding=1, text="3/12"),
    TPOS(encoding=1, text="2/3"),
    TYER(encoding=1, text="2004"),
    TDAT(encoding=1, text="0704"),
])
f.tags.update_to_v23()
f.save(v2_version=3)
# ID3v2.4 with UTF-8.
f = DSDIFF(b)
tag(f, 3, [
    TXXX(encoding=3, desc="SACD_ALBUM_TITLE", text="Later album"),
    TXXX(encoding=3, desc="SACD_DISC_TITLE", text="Later disc"),
    TXXX(encoding=3, desc="SACD_TRACK_PERFORMER", text="Performer B"),
    TXXX(encoding=3, desc="SACD_GENRE_TRACK", text="1/23"),
    TIT2(encoding=3, text=long_title),
    TPE1(encoding=3, text="Artist B"),
    TSRC(encoding=3, text="GBXYZ0500002"),
])
f.save(v2_version=4)

project = {
    "specVersion": {"major": 1, "minor": 20},
    "textChannels": [{"languageCode": "fr", "characterSet": "Iso646"}],
    "masterText": [],
    "areas": [{
        "kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd",
        "audio": {"tracks": [{"dffPath": a}, {"dffPath": b}]},
        "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}},
                   {"start": {"minutes": 0, "seconds": 2, "frames": 0}}],
    }],
}
src = os.path.join(WORK, "project.json")
out = os.path.join(WORK, "out.json")
with open(src, "w", encoding="utf-8") as fh:
    json.dump(project, fh)
before = json.loads(run("project-read", src))
report = run("tag-import", src, out).split()
with open(out, encoding="utf-8") as fh:
    after = json.load(fh)

m0 = after["masterText"][0]
check("channels", after["textChannels"], [{"languageCode": "en", "characterSet": "Iso646"},
                                          {"languageCode": "de", "characterSet": "Iso8859_1"}])
check("masterChannelOrder", after["masterChannelOrder"], [0, 1])
check("albumTitle", m0["albumTitle"], "Album A")  # the earlier file's TALB
check("discTitle", m0["discTitle"], "Disc \u00e9t\u00e9")
check("discTitle de", after["masterText"][1]["discTitle"], "Scheibe")
check("date", after["date"], {"year": 2004, "month": 4, "day": 7})
check("set", after["set"], {"size": 3, "sequence": 2})
check("specVersion", after["specVersion"], {"major": 1, "minor": 30})
# A tag with SACD_GENRE_DISC gives no TCON fallback, for the album or the track.
check("albumGenres", after["albumGenres"], [])
check("discGenres", after["discGenres"], [{"table": 1, "index": 5}, {"table": 2, "index": 7}])
area = after["areas"][0]
rows = area["trackText"][0]["tracks"]
check("title A", rows[0]["title"], "Title A")
check("performer A", rows[0]["performer"], "")  # tagged: TPE1 is no fallback
check("title B", rows[1]["title"], long_title)
check("performer B", rows[1]["performer"], "Performer B")
check("isrcGenre", area["isrcGenre"], [{"isrc": "USABC0400001", "genre": None},
                                       {"isrc": "GBXYZ0500002", "genre": {"table": 1, "index": 23}}])
check("webLinks", [t["webLink"] for t in area["tracks"]], ["http://a.example", None])
check("trackOffset", area["trackOffset"], 2)
check("trackText locales", len(area["trackText"]), 2)


def filled(p):
    keys = {}
    for l, loc in enumerate(p["masterText"]):
        for name, v in loc.items():
            keys[("m", l, name)] = v != ""
    for a_i, ar in enumerate(p["areas"]):
        for l, loc in enumerate(ar["trackText"]):
            for t, row in enumerate(loc["tracks"]):
                for name, v in row.items():
                    keys[("t", a_i, l, t, name)] = v != ""
        for t, e in enumerate(ar["isrcGenre"]):
            keys[("isrc", a_i, t)] = e["isrc"] != ""
            keys[("genre", a_i, t)] = e["genre"] is not None
        for t, tr in enumerate(ar["tracks"]):
            keys[("web", a_i, t)] = bool(tr.get("webLink"))
        for l, loc in enumerate(ar["areaText"]):
            for name, v in loc.items():
                keys[("a", a_i, l, name)] = v != ""
        keys[("offset", a_i)] = ar["trackOffset"] != 0
    keys["date"] = p["date"] is not None
    keys["albumGenres"] = bool(p["albumGenres"])
    keys["discGenres"] = bool(p["discGenres"])
    keys["albumCatalog"] = bool(p["albumCatalog"])
    keys["discWebLink"] = bool(p["discWebLink"])
    keys["set"] = not (p["set"]["size"] == 1 and p["set"]["sequence"] == 1)
    v = p["specVersion"]
    keys["spec"] = v["major"] > 1 or (v["major"] == 1 and v["minor"] >= 21)
    return keys


b_keys, a_keys = filled(before), filled(after)
count = sum(1 for k, f_ in a_keys.items() if f_ and not b_keys.get(k, False))
check("report", report, ["filled", str(count), "skipped", "0"])


def desktop(command, args):
    r = subprocess.run([DEVTOOL, "desktop-call", command, json.dumps(args)], capture_output=True, text=True)
    return r.returncode, json.loads(r.stdout)


# The desktop's import: the same project and count, whether the person's flags
# are absent or null; a flag set for the area keeps its track offset (one
# filled field fewer).
for flags in ("absent", None, [True]):
    args = {"project": before, "lang": "en"}
    if flags != "absent":
        args["firstTrackNumberByPerson"] = flags
    code, outcome = desktop("import_tags", args)
    check(f"import_tags {flags} exit", code, 0)
    want = json.loads(json.dumps(after))
    if flags == [True]:
        want["areas"][0]["trackOffset"] = 0
    check(f"import_tags {flags} project", outcome["project"], want)
    check(f"import_tags {flags} counts", (outcome["filledFields"], outcome["skippedOverTrackCap"]),
          (count - (1 if flags == [True] else 0), 0))

# A second track that is no audio file: the failure names it, and no project.
notes = os.path.join(WORK, "notes.dff")
with open(notes, "w") as fh:
    fh.write("not audio")
broken = json.loads(json.dumps(before))
broken["areas"][0]["audio"]["tracks"][1]["dffPath"] = notes
code, outcome = desktop("import_tags", {"project": broken, "lang": "en"})
check("broken exit", code, 1)
check("broken answer", outcome, "could not read the tags of track 2 - not a DSDIFF (.dff) DSD file")
code, outcome = desktop("import_tags", {"project": broken, "lang": "ru"})
check("broken answer ru", outcome, "не удалось прочитать теги трека 2 - это не DSD-файл DSDIFF (.dff)")

for f_ in failures:
    print(f_)
sys.exit(1 if failures else 0)
