#!/usr/bin/env bash
# Shows the main job as far as the system is built: it installs what is missing,
# builds a Release, generates a short DSD test programme with the project's own
# test-signal generator and runs it through what exists of the disc build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-release Release >/dev/null
tool=build-release/tools/velnomar-devtool
out=demo-out
mkdir -p "$out"
echo "velnomar demo: output in $out/"
commands=$("$tool" --help)
# Every step below is part of the demo: a command that is missing is an error,
# not a step to leave out quietly.
for c in text-encode dsd-gen dst-encode dst-decode pack-dst project-read; do
  if ! grep -q "^  $c " <<<"$commands"; then
    echo "demo: velnomar-devtool has no '$c' command, which the demo shows" >&2
    exit 1
  fi
done

echo "-- disc text: \"Abbey Road\" in GbChinese (full-width two-byte codes)"
"$tool" text-encode GbChinese "Abbey Road"

echo "-- generating 3 s of stereo DSD64 (music-like test signal)"
"$tool" dsd-gen --channels 2 --seconds 3 --signal music "$out/demo.dff"
ls -l "$out/demo.dff"

echo "-- DST-coding it"
"$tool" dst-encode --level fast "$out/demo.dff" "$out/demo-dst.dff"

echo "-- decoding it back and comparing"
"$tool" dst-decode "$out/demo-dst.dff" "$out/demo-back.dff"
if cmp -s "$out/demo.dff" "$out/demo-back.dff"; then
  echo "decoded DSD is identical to the source"
else
  echo "demo: the decoded DSD differs from the source" >&2
  exit 1
fi

echo "-- packing the DST frames into 2048-byte audio sectors"
"$tool" pack-dst "$out/demo-dst.dff" "$out/demo-area.bin"

echo "-- a project file for that programme, read and written back in the project file's form"
cat > "$out/demo.json" <<'JSON'
{
  "specVersion": {"major": 1, "minor": 20},
  "textChannels": [{"languageCode": "EN", "characterSet": "Iso8859_1"}],
  "masterText": [{"albumTitle": "Demo", "albumArtist": "velnomar", "albumPublisher": "", "albumCopyright": "",
    "discTitle": "Demo", "discArtist": "", "discPublisher": "", "discCopyright": "",
    "albumTitlePhonetic": "", "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "",
    "discTitlePhonetic": "", "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
  "areas": [{
    "kind": "stereo",
    "channels": {"count": 2},
    "frameFormat": "dst",
    "compression": "fast",
    "audio": {"tracks": [{"dffPath": "demo.dff"}]},
    "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]
  }]
}
JSON
"$tool" project-read "$out/demo.json" > "$out/demo-pretty.json"
echo "written to $out/demo-pretty.json ($(wc -l < "$out/demo-pretty.json") lines; language code normalised to \"$(grep -m1 languageCode "$out/demo-pretty.json" | sed 's/.*: "\(.*\)".*/\1/')\")"
echo "-- the same project with a typo in a key is refused with its line and column"
sed 's/"frameFormat"/"frameFromat"/' "$out/demo.json" > "$out/demo-typo.json"
"$tool" project-read "$out/demo-typo.json" --lang en || true
"$tool" project-read "$out/demo-typo.json" --lang ru || true
echo "done"
