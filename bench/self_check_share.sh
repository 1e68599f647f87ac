#!/usr/bin/env bash
# The self-check's share of a whole DST build at level max: a 2-minute disc with
# a 2-channel and a 6-channel area (one track each, music-like test signal),
# built on all cores with --timings. Prints the three stage times and the share.
# usage: bench/self_check_share.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-release}
seconds=${2:-120}
tool=$(realpath "$dir/tools/velnomar-devtool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" dsd-gen --channels 2 --seconds "$seconds" --signal music "$work/st.dff" >/dev/null
"$tool" dsd-gen --channels 6 --seconds "$seconds" --signal music "$work/mc.dff" >/dev/null
texts='"albumTitle": "Bench", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
    "discTitle": "Bench", "discArtist": "", "discPublisher": "", "discCopyright": "",
    "albumTitlePhonetic": "", "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "",
    "discTitlePhonetic": "", "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""'
cat > "$work/bench.json" <<JSON
{
  "specVersion": {"major": 1, "minor": 20},
  "textChannels": [{"languageCode": "EN", "characterSet": "Iso8859_1"}],
  "masterText": [{$texts}],
  "areas": [
    {"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "compression": "max",
     "audio": {"tracks": [{"dffPath": "st.dff"}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]},
    {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst", "compression": "max",
     "audio": {"tracks": [{"dffPath": "mc.dff"}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}
  ]
}
JSON
(cd "$work" && "$tool" build bench.json bench.iso --timings 2>"$work/err" >/dev/null) || { tail -5 "$work/err"; exit 1; }
grep '^time ' "$work/err"
awk '/^time encode/ {e=$3} /^time assemble/ {a=$3} /^time self-check/ {s=$3}
     END {t=e+a+s; printf "self-check share %.1f%% of %.3f s\n", (t > 0 ? 100*s/t : 0), t}' "$work/err"
