#!/usr/bin/python3
"""From outside: the desktop's file and audio commands through
`velnomar-devtool desktop-call`, judged by Python's json module, python3-mutagen,
ffprobe and ffmpeg.

  project  Projects that Python writes (object form, and the positional array
           form of every record) with Cyrillic and Japanese texts load to one
           value; the saved file reads back to that value and is exactly
           json.dumps(value, indent=2, ensure_ascii=False).
  probe    probe_audio of plain DSDIFF, DST DSDIFF and DSF files agrees with
           mutagen (rate, channels, compression) and with ffprobe's duration
           (duration x 75 = durationFrames, within one frame).
  measure  measure_channels of a file with one signal per channel agrees with
           ffmpeg's per-channel RMS after a 6 kHz low-pass (relative to the
           loudest, within 1 dB), its silent channels (over 50 dB down) and its
           low-only ones (under 0.15 of the level through a further 1 kHz
           high-pass and under 0.045 through a 500 Hz one).

usage: desktop_files_outside.py <velnomar-devtool> <work folder> project|probe|measure
"""
import json
import os
import subprocess
import sys

DEVTOOL, WORK, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def devtool(*args):
    r = subprocess.run([DEVTOOL, *args], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"devtool {' '.join(args)} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return r.stdout


def call(command, args):
    """The answer of one desktop command, as Python reads it."""
    out = devtool("desktop-call", command, json.dumps(args, ensure_ascii=False))
    return json.loads(out)


def as_array(value):
    """Every record of a project in its positional form: its values in key order."""
    if isinstance(value, dict):
        return [as_array(v) for v in value.values()]
    if isinstance(value, list):
        return [as_array(v) for v in value]
    return value


# The text records list every field; a field the test does not set is empty.
MASTER_TEXT_KEYS = [p + s for s in ("", "Phonetic") for p in (
    "albumTitle", "albumArtist", "albumPublisher", "albumCopyright",
    "discTitle", "discArtist", "discPublisher", "discCopyright")]
TRACK_TEXT_KEYS = [p + s for s in ("", "Phonetic") for p in (
    "title", "performer", "songwriter", "composer", "arranger", "message", "extraMessage", "copyright")]


def text_record(keys, **given):
    return {k: given.get(k, "") for k in keys}


def project_mode():
    start = {"minutes": 0, "seconds": 0, "frames": 0}
    project = {
        "specVersion": {"major": 1, "minor": 30},
        "textChannels": [{"languageCode": "ru", "characterSet": "Iso8859_1"},
                         {"languageCode": "ja", "characterSet": "RisShiftJis"}],
        "masterText": [text_record(MASTER_TEXT_KEYS, albumTitle="Времена года", albumArtist="Чайковский"),
                       text_record(MASTER_TEXT_KEYS, albumTitle="四季", albumArtist="チャイコフスキー")],
        "date": {"year": 2024, "month": 5, "day": 1},
        "albumGenres": [{"table": 1, "index": 5}],
        "albumCatalog": "ЯП-001",
        "areas": [{
            "kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd",
            "audio": {"tracks": [{"dffPath": "/музыка/Январь.dff"}, {"dffPath": "/音楽/二月.dsf"}]},
            "tracks": [{"start": start}, {"start": {"minutes": 4, "seconds": 30, "frames": 12}, "pauseBefore": 75}],
            "trackText": [{"tracks": [text_record(TRACK_TEXT_KEYS, title="Январь"),
                                      text_record(TRACK_TEXT_KEYS, title="Февраль")]},
                          {"tracks": [text_record(TRACK_TEXT_KEYS, title="一月"),
                                      text_record(TRACK_TEXT_KEYS, title="二月")]}],
        }],
    }
    written = os.path.join(WORK, "объект.json")
    with open(written, "w", encoding="utf-8") as fh:
        json.dump(project, fh, ensure_ascii=False, indent=4)
    value = call("load_project", {"path": written, "lang": "en"})
    check("album title", value["masterText"][0]["albumTitle"], "Времена года")
    check("Japanese title", value["areas"][0]["trackText"][1]["tracks"][1]["title"], "二月")

    positional = os.path.join(WORK, "array.json")
    with open(positional, "w", encoding="utf-8") as fh:
        json.dump(as_array(value), fh, ensure_ascii=False)
    check("array form", call("load_project", {"path": positional, "lang": "en"}), value)

    saved = os.path.join(WORK, "saved", "проект.json")
    check("save", call("save_project", {"project": value, "path": saved, "overwrite": False, "lang": "en"}), None)
    with open(saved, encoding="utf-8") as fh:
        text = fh.read()
    check("saved value", json.loads(text), value)
    check("saved text", text, json.dumps(value, indent=2, ensure_ascii=False))
    check("saved again", call("load_project", {"path": saved, "lang": "ru"}), value)


def ffprobe_seconds(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                       capture_output=True, text=True, check=True)
    return float(r.stdout.strip())


def probe_mode():
    from mutagen.dsdiff import DSDIFF
    from mutagen.dsf import DSF

    plain = os.path.join(WORK, "plain.dff")
    dst = os.path.join(WORK, "dst.dff")
    dsf = os.path.join(WORK, "odd.dsf")
    six = os.path.join(WORK, "six.dff")
    devtool("dsd-gen", "--channels", "2", "--seconds", "1", plain)
    devtool("dst-encode", plain, dst)
    devtool("dsd-gen", "--channels", "2", "--seconds", "1.3", dsf)
    devtool("dsd-gen", "--channels", "6", "--seconds", "0.5", six)
    for path, container, coding in ((plain, "DSDIFF", "DSD"), (dst, "DSDIFF", "DST"), (dsf, "DSF", "DSD"),
                                    (six, "DSDIFF", "DSD")):
        info = call("probe_audio", {"path": path, "lang": "en"})
        name = os.path.basename(path)
        theirs = DSF(path).info if container == "DSF" else DSDIFF(path).info
        check(f"{name} container", info["container"], container)
        check(f"{name} coding", info["coding"], coding)
        check(f"{name} rate", info["sampleRate"], theirs.sample_rate)
        check(f"{name} channels", info["channels"], theirs.channels)
        if container == "DSDIFF":
            check(f"{name} compression", info["coding"], "DST" if theirs.compression == "DST" else "DSD")
        frames = ffprobe_seconds(path) * 75
        if abs(frames - info["durationFrames"]) > 1:
            failures.append(f"{name}: durationFrames {info['durationFrames']}, ffprobe {frames:.2f} frames")
        check(f"{name} frames", info["frames"], info["durationFrames"])
        if coding == "DST":
            check(f"{name} padMs", info["padMs"], None)
    # 1.3 s is 97.5 frames: the last frame lacks half of its bytes.
    odd = call("probe_audio", {"path": dsf, "lang": "en"})
    check("odd.dsf padMs", round(odd["padMs"], 3), round(2352 * 1000 / 352800, 3))


def measure_mode():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                    "velnomar", "tests", "cli"))
    from channels_ffmpeg_check import ABOVE_LFE, HIGH_PASS, LOW_PASS, is_low, levels

    path = os.path.join(WORK, "signals.dff")
    devtool("dsd-gen", "--seconds", "2", "--channel-signals",
            "sine:1000:0.5,sine:1000:0.05,sine:50,silence,sine:2000,sine:440", path)
    plan = call("measure_channels", {"path": path})
    low = levels(path, LOW_PASS)
    band = levels(path, LOW_PASS + "," + HIGH_PASS)
    above = levels(path, LOW_PASS + "," + ABOVE_LFE)
    loudest = max(low)
    for k, (row, lp, hp, a) in enumerate(zip(plan["rows"], low, band, above)):
        if lp < loudest - 50:
            want = "silent"
        elif is_low(lp, hp, a):
            want = "low"
        else:
            want = "full"
        check(f"channel {k + 1} evidence", row["evidence"], want)
        if want == "silent":
            # ffmpeg's own decoder leaves a noise floor where the meter finds
            # none: a silent channel has no level, or one as far down.
            if row["levelDb"] is not None and row["levelDb"] > -50:
                failures.append(f"channel {k + 1}: levelDb {row['levelDb']} for a silent channel")
        elif row["levelDb"] is None or abs(row["levelDb"] - (lp - loudest)) > 1:
            failures.append(f"channel {k + 1}: levelDb {row['levelDb']}, ffmpeg {lp - loudest:.2f} dB")
    check("rows", len(plan["rows"]), 6)


{"project": project_mode, "probe": probe_mode, "measure": measure_mode}[MODE]()
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
