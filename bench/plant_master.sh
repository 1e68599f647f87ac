#!/usr/bin/env bash
# The authoring run of the desktop against the console's:
# - peak memory of write_dvdimage over a 100 MB and a 1 GiB image (it streams
#   through 8 KiB buffers, so the two should match);
# - a two-minute project of a stereo and a six-channel area, built by
#   `velnomar-devtool desktop-call author` and by `velnomar-cli author` side by
#   side (best of three wall times, peak memory).
# Usage: bench/plant_master.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
[ -x "$cli" ] || cli="$build/velnomar-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/lib/timing.sh

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
for mb in 100 1024; do
  read -r wall _ peak < <(measure "$build/bench/bench_plant_master" --benchmark_filter="WriteDvdImage/$mb/")
  echo "write_dvdimage, ${mb} MiB image: peak ${peak} kB (the benchmark program, ${wall}s wall with the image's making)"
done

"$devtool" dsd-gen --channels 2 --seconds 120 --seed 1 "$work/stereo.dff" >/dev/null
"$devtool" dsd-gen --channels 6 --seconds 120 --seed 2 "$work/surround.dff" >/dev/null
text='{"albumTitle": "Bench", "albumArtist": "Bench", "albumPublisher": "", "albumCopyright": "", "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "", "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "", "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}'
project="{\"specVersion\": {\"major\": 1, \"minor\": 20}, \"fileSystem\": true,
 \"textChannels\": [{\"languageCode\": \"en\", \"characterSet\": \"Iso8859_1\"}], \"masterText\": [$text],
 \"areas\": [
  {\"kind\": \"stereo\", \"channels\": {\"count\": 2}, \"frameFormat\": \"dst\", \"compression\": \"fast\",
   \"audio\": {\"tracks\": [{\"dffPath\": \"$work/stereo.dff\"}]}, \"tracks\": [{\"start\": {\"minutes\": 0, \"seconds\": 0, \"frames\": 0}}]},
  {\"kind\": \"multichannel\", \"channels\": {\"count\": 6}, \"frameFormat\": \"dst\", \"compression\": \"fast\",
   \"audio\": {\"tracks\": [{\"dffPath\": \"$work/surround.dff\"}]}, \"tracks\": [{\"start\": {\"minutes\": 0, \"seconds\": 0, \"frames\": 0}}]}]}"
echo "$project" > "$work/project.json"
echo "{\"project\": $project, \"outPath\": \"$work/desk.iso\", \"overwrite\": true, \"outFormat\": \"iso2048\"}" > "$work/args.json"

# Three rounds, each building with both programs in turn, so that a change of
# the machine's load falls on both; the best wall of each, with that run's peak.
dw="" dp="" cw="" cp=""
for _ in 1 2 3; do
  rm -f "$work/desk.iso" "$work/cli.iso"
  read -r w _ p < <(measure "$devtool" desktop-call author "@$work/args.json")
  if [ -z "$dw" ] || awk -v a="$w" -v b="$dw" 'BEGIN{exit !(a<b)}'; then dw=$w; dp=$p; fi
  read -r w _ p < <(measure "$cli" author "$work/project.json" "$work/cli.iso" --yes)
  if [ -z "$cw" ] || awk -v a="$w" -v b="$cw" 'BEGIN{exit !(a<b)}'; then cw=$w; cp=$p; fi
done
# What each program holds before any work (the developer tool links every library).
read -r _ _ dbase < <(measure "$devtool" desktop-call backend_info)
read -r _ _ cbase < <(measure "$cli" --version)
echo "2-minute 2ch + 6ch DST project: desktop-call author ${dw}s wall, peak ${dp} kB; velnomar-cli author ${cw}s wall, peak ${cp} kB" \
     "(wall ratio $(awk -v a="$dw" -v b="$cw" 'BEGIN{printf "%.3f", a/b}'), peak ratio $(awk -v a="$dp" -v b="$cp" 'BEGIN{printf "%.3f", a/b}');" \
     "above each program's own start-up peak (${dbase} and ${cbase} kB): $((dp - dbase)) and $((cp - cbase)) kB)"
