#!/usr/bin/env python3
"""disc-doc on a disc the author command built, judged from outside.

Usage: disc_doc_outside_check.py <velnomar-cli> <velnomar-devtool> <folder>

Builds, in <folder>, a Spec_Version 1.30 disc from generated audio: a stereo
plain-DSD area of two tracks (index marks, a web link, ISRCs and genres) and a
six-channel DST area with its Access_List; texts in an ISO 8859-1 and a
RIS-506 channel (written as the build stores them: letters and digits
full-width, so that they come back unchanged). Then:
- disc-doc --json: no refusal, no byte left unparsed, the sectors balance;
- disc-doc --out, and --from/--to over the DST area's first 30 sectors: the
  walker (disc_doc_walk.py, written from the sector layouts) agrees with every
  row of every block it reads, audio sectors included;
- each Track_Time_Length, at 75 frames a second, is ffprobe's duration of the
  track sacd_demux.py extracts and of its source;
- the texts, ISRCs, genres and links the walker decodes are the project's.
Prints every failure and exits 1; exits 0 when all hold.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disc_doc_walk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = ["title", "performer", "songwriter", "composer", "arranger", "message", "extraMessage", "copyright"]
FIELDS += [f + "Phonetic" for f in FIELDS]
MASTER = ["albumTitle", "albumArtist", "albumPublisher", "albumCopyright", "albumTitlePhonetic",
          "albumArtistPhonetic", "albumPublisherPhonetic", "albumCopyrightPhonetic", "discTitle", "discArtist",
          "discPublisher", "discCopyright", "discTitlePhonetic", "discArtistPhonetic", "discPublisherPhonetic",
          "discCopyrightPhonetic"]
TEXT_TYPES = ["Title", "Performer(s)", "Songwriter(s)", "Composer(s)", "Arranger(s)", "Message(s)",
              "Extra message(s)", "Copyright"]

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def track_text(**fields):
    return {f: fields.get(f, "") for f in FIELDS}


def master_text(**fields):
    return {f: fields.get(f, "") for f in MASTER}


def project(folder):
    mark = {"minutes": 0, "seconds": 0, "frames": 0}
    return {
        "specVersion": {"major": 1, "minor": 30}, "fileSystem": True,
        "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"},
                         {"languageCode": "ja", "characterSet": "RisShiftJis"}],
        "masterText": [master_text(albumTitle="Walker Album", albumArtist="Ensemble \u00e9t\u00e9",
                                   discTitle="Disc One"),
                       master_text(albumTitle="\uff21\u9762", albumArtist="\u30a2\u30f3\u30b5\u30f3\u30d6\u30eb",
                                   discTitle="\u30c7\u30a3\u30b9\u30af\uff11")],
        "areas": [
            {"kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd",
             "audio": {"tracks": [{"dffPath": os.path.join(folder, "st1.dff")},
                                  {"dffPath": os.path.join(folder, "st2.dff")}]},
             "tracks": [{"start": mark, "webLink": "https://example.com/track1",
                         "indexes": [{"minutes": 0, "seconds": 0, "frames": 40},
                                     {"minutes": 0, "seconds": 1, "frames": 10}]},
                        {"start": mark, "indexes": [{"minutes": 0, "seconds": 0, "frames": 30}]}],
             "areaText": [{"description": "Stereo mix", "copyright": "(c) 2024 Walker",
                           "descriptionPhonetic": "", "copyrightPhonetic": ""},
                          {"description": "\u30b9\u30c6\u30ec\u30aa\uff12", "copyright": "",
                           "descriptionPhonetic": "", "copyrightPhonetic": ""}],
             "trackText": [{"tracks": [track_text(title="Opening", performer="Walker Ensemble"),
                                       track_text(title="Closing caf\u00e9", copyright="(c) 2024")]},
                           {"tracks": [track_text(title="\u66f2\uff21", titlePhonetic="\u304d\u3087\u304f\uff21"),
                                       track_text(title="\u7d42\u66f2")]}],
             "isrcGenre": [{"isrc": "USABC2400001", "genre": {"table": 1, "index": 8}},
                           {"isrc": "GBXYZ2400002", "genre": {"table": 1, "index": 20}}]},
            {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst", "compression": "fast",
             "audio": {"tracks": [{"dffPath": os.path.join(folder, "mc.dff")}]},
             "tracks": [{"start": mark}],
             "trackText": [{"tracks": [track_text(title="Surround")]}, {"tracks": [track_text(title="\u30b5")]}],
             "isrcGenre": [{"isrc": "USABC2400003", "genre": {"table": 1, "index": 8}}]}]}


def durations(path):
    r = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path], text=True)
    return float(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None


def disc_doc(cli, *args):
    return run([cli, "disc-doc", *args], text=True)


def main():
    cli, devtool, folder = sys.argv[1:4]
    sources = {"st1.dff": (2, 2, 1), "st2.dff": (2, 1, 3), "mc.dff": (6, 2, 2)}
    for name, (channels, seconds, seed) in sources.items():
        r = run([devtool, "dsd-gen", "--channels", str(channels), "--seconds", str(seconds), "--seed", str(seed),
                 os.path.join(folder, name)])
        if r.returncode != 0:
            print("dsd-gen failed: %s" % r.stderr.decode(errors="replace"))
            return 1
    proj = project(folder)
    with open(os.path.join(folder, "project.json"), "w", encoding="utf-8") as f:
        json.dump(proj, f, ensure_ascii=False, indent=2)
    image = os.path.join(folder, "disc.iso")
    r = run([cli, "author", os.path.join(folder, "project.json"), image, "--yes"], text=True)
    if r.returncode != 0:
        print("author failed: %s%s" % (r.stdout, r.stderr))
        return 1

    # The totals.
    r = disc_doc(cli, image, "--json")
    expect(r.returncode == 0, "disc-doc --json exit %d: %s" % (r.returncode, r.stderr))
    totals = json.loads(r.stdout) if r.returncode == 0 else {}
    for key, want in (("refusals", 0), ("not_parsed_bytes", 0), ("balances", True), ("spec_version", "1.30")):
        expect(totals.get(key) == want, "--json %s is %r, not %r" % (key, totals.get(key), want))

    # The whole report, read against the image.
    full = os.path.join(folder, "full.txt")
    r = disc_doc(cli, image, "--out", full)
    expect(r.returncode == 0 and r.stdout == "", "disc-doc --out exit %d: %s" % (r.returncode, r.stderr))
    code, summary, problems = walk(image, [full])
    if not expect(code == 0, "the walker disagrees with the report:\n  " + "\n  ".join(problems)):
        return finish()
    stereo, mc = summary["areas"]

    # The DST area's first 30 sectors, asked for by range.
    first = mc["track_area"][0]
    ranged = os.path.join(folder, "range.txt")
    r = disc_doc(cli, image, "--from", str(first), "--to", str(first + 29), "--out", ranged)
    expect(r.returncode == 0, "disc-doc --from/--to exit %d: %s" % (r.returncode, r.stderr))
    with open(ranged, encoding="utf-8") as f:
        expect("As asked by --from %d --to %d: sector headers LSN %d..%d (30 of them)" % (first, first + 29, first,
                                                                                         first + 29) in f.read(),
               "the range report does not announce its 30 sectors")
    code, ranged_summary, problems = walk(image, [ranged])
    expect(code == 0, "the walker disagrees with the range report:\n  " + "\n  ".join(problems))
    if code == 0:
        shown = [int(lsn) for lsn in ranged_summary["audio_sectors"]]
        expect(all(lsn in shown for lsn in range(first, first + 30)), "the range report misses sectors: %s" % shown)
        frames = [f for lsn in range(first, first + 30) for f in ranged_summary["audio_sectors"][str(lsn)]]
        expect(frames and all("n_sectors" in f for f in frames), "DST Frame_Infos without N_Sectors in the range")
        codes = [f["time_code"] for f in frames]
        expect(codes == list(range(len(codes))), "the range's Time_Codes are not 0, 1, 2, ...: %s" % codes[:12])

    # Track lengths against ffprobe, through sacd_demux.py and at the source.
    for area, key, names in ((stereo, "2ch", ["st1.dff", "st2.dff"]), (mc, "mc", ["mc.dff"])):
        for t, (track, name) in enumerate(zip(area["tracks"], names)):
            seconds = track["length_frames"] / 75
            back = os.path.join(folder, "%s-%d.dff" % (key, t + 1))
            r = run(["python3", os.path.join(HERE, "sacd_demux.py"), image, key, str(t + 1), back], text=True)
            expect(r.returncode == 0, "sacd_demux %s %d: %s" % (key, t + 1, r.stderr))
            for path in (back, os.path.join(folder, name)):
                d = durations(path)
                expect(d is not None and abs(d - seconds) < 0.0005,
                       "%s track %d: Track_Time_Length %.4f s, ffprobe of %s %s" % (key, t + 1, seconds,
                                                                                   os.path.basename(path), d))

    # What the disc says against what the project asked for.
    for c, locale in enumerate(proj["masterText"]):
        texts = summary["master_text"][c]
        for p, field in enumerate(MASTER):
            got = texts.get(disc_doc_walk.MASTER_TEXT_ITEMS[p])
            expect((got or "") == locale[field], "Master_Text[%d] %s: %r, project %r" % (c, field, got, locale[field]))
    for area, spec in ((stereo, proj["areas"][0]), (mc, proj["areas"][1])):
        for t, track in enumerate(area["tracks"]):
            row = spec["isrcGenre"][t]
            expect(track["isrc"] == row["isrc"], "ISRC of track %d: %r" % (t + 1, track["isrc"]))
            expect(track["genre"] == [row["genre"]["table"], row["genre"]["index"]], "genre of track %d" % (t + 1))
            expect(track["link"] == spec["tracks"][t].get("webLink"), "web link of track %d: %r" % (t + 1, track["link"]))
            for c, locale in enumerate(spec["trackText"]):
                want = {("%d (%s)" % (k + 1, TEXT_TYPES[k]) if k < 8 else "%d (%s, phonetic text)" % (0x81 + k - 8,
                                                                                                     TEXT_TYPES[k - 8])): v
                        for k, v in enumerate(locale["tracks"][t][f] for f in FIELDS) if v}
                expect(track["texts"][c] == want, "track %d channel %d texts %r, project %r" % (t + 1, c + 1,
                                                                                              track["texts"][c], want))
            marks = [track["start_frames"] + m["minutes"] * 4500 + m["seconds"] * 75 + m["frames"]
                     for m in spec["tracks"][t].get("indexes", [])]
            expect((track["indexes"] or []) == marks, "index marks of track %d: %r, %r" % (t + 1, track["indexes"], marks))
        for c, locale in enumerate(spec.get("areaText", [])):
            want = {name: locale[key] for name, key in (("Area_Description", "description"),
                                                        ("Area_Copyright", "copyright")) if locale[key]}
            expect(area["area_text"][c] == want, "Area_Text channel %d: %r" % (c + 1, area["area_text"][c]))
    expect(len(mc["access_entries"]) > 0 and mc["main_step_size"], "the DST area has no Access_List entries")
    return finish()


def walk(image, reports):
    r = run(["python3", os.path.join(HERE, "disc_doc_walk.py"), image, *reports], text=True)
    if r.returncode != 0:
        return r.returncode, None, r.stderr.strip().splitlines()[:40]
    return 0, json.loads(r.stdout), []


def finish():
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
