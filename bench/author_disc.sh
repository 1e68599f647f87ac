#!/usr/bin/env bash
# The whole author command on a two-area disc: a stereo and a six-channel
# track of a music-like signal, DST at max, all cores. Prints wall time, the
# real-time factor (programme seconds / wall seconds), the peak resident set
# and the time of each stage as the progress line shows it; then the peak of
# a 1-minute disc beside it, to show that memory does not grow with length.
# AUTHOR_MINUTES sets the long programme (default 10).
# Usage: bench/author_disc.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Authors a disc of `seconds` per area; prints "peak_kB wall_s stage=seconds...".
author() {
  local seconds=$1
  "$devtool" dsd-gen --channels 2 --seconds "$seconds" --signal music --seed 1 "$work/st.dff" >/dev/null
  "$devtool" dsd-gen --channels 6 --seconds "$seconds" --signal music --seed 2 "$work/mc.dff" >/dev/null
  cat >"$work/p.json" <<JSON
{"specVersion": {"major": 1, "minor": 20}, "fileSystem": true,
 "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
 "masterText": [{"albumTitle": "Bench", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
   "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "",
   "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "",
   "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
 "areas": [
  {"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "compression": "max",
   "audio": {"tracks": [{"dffPath": "$work/st.dff"}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]},
  {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst", "compression": "max",
   "audio": {"tracks": [{"dffPath": "$work/mc.dff"}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]}
JSON
  rm -f "$work/disc.iso"
  /usr/bin/time -f "%M %e" -o "$work/time.txt" "$cli" author "$work/p.json" "$work/disc.iso" --yes \
    2> >(python3 -c '
import sys, time
start = time.monotonic(); stage = None; began = start; spans = {}
for chunk in iter(lambda: sys.stdin.read(1), ""):
    if chunk != "\r":
        continue
    word = sys.stdin.read(4)
    now = time.monotonic()
    if word != stage:
        if stage: spans[stage] = spans.get(stage, 0) + now - began
        stage, began = word, now
if stage: spans[stage] = spans.get(stage, 0) + time.monotonic() - began
names = {"enco": "encoding", "asse": "assembling", "self": "self-check"}
print(" ".join("%s=%.1fs" % (names.get(k, k), v) for k, v in spans.items()))
' >"$work/stages.txt") >/dev/null
  sleep 0.5
  echo "$(cat "$work/time.txt") $(cat "$work/stages.txt")"
  rm -f "$work/st.dff" "$work/mc.dff" "$work/disc.iso"
}

minutes=${AUTHOR_MINUTES:-10}
long=$((minutes * 60))
set -- $(author "$long")
echo "author ${minutes} min stereo + 6ch, DST max, $(nproc) cores: wall $2 s," \
     "real-time factor $(python3 -c "print(round($long / $2, 2))"), peak RSS $1 kB; stages: ${*:3}"
echo "  74-minute disc extrapolated: $(python3 -c "print(round(74 * 60 * $2 / $long / 60, 1))") min"
set -- $(author 60)
echo "author 1 min stereo + 6ch: wall $2 s, peak RSS $1 kB"
