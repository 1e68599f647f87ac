#!/usr/bin/env bash
# The main job on an embedded default: installs what is missing, builds a
# Release, generates a short DSD programme with the project's own test-signal
# generator (a stereo track and a six-channel track), writes a two-area project
# for it and authors a self-checked disc image with velnomar-cli, then shows
# the image's files and layout and maps it with disc-doc. It installs and builds
# only what it runs (the two programs, in a Release tree of their own without
# tests or benchmarks) and says how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$EPOCHREALTIME
step_started=$started
took() {  # took <step>: the time since the previous step ended
  local now=$EPOCHREALTIME
  awk -v s="$1" -v a="$step_started" -v b="$now" 'BEGIN { printf "   (%s: %.1f s)\n", s, b - a }'
  step_started=$now
}
echo "-- installing what the demo needs (scripts/setup.sh --demo)"
bash scripts/setup.sh --demo
took setup
echo "-- building velnomar-cli and velnomar-devtool (Release)"
TARGETS="velnomar-cli velnomar-devtool" bash scripts/build.sh build-demo Release \
  -DVELNOMAR_TESTS=OFF -DVELNOMAR_BENCH=OFF >/dev/null
took build
tool=build-demo/tools/velnomar-devtool
cli=build-demo/velnomar/velnomar-cli
out=demo-out
mkdir -p "$out"
rm -f "$out/disc.iso"
echo "velnomar demo: output in $out/"

echo "-- generating 20 s of stereo and 20 s of six-channel DSD64 (music-like test signal)"
"$tool" dsd-gen --channels 2 --seconds 20 --signal music --seed 1 "$out/stereo.dsf"
"$tool" dsd-gen --channels 6 --seconds 20 --signal music --seed 2 "$out/surround.dff"
took "generating"

echo "-- a project for them: a stereo area and a multichannel area, both DST, with the file system"
cp scripts/demo-project.json "$out/project.json"

echo "-- checking the project (nothing is written)"
(cd "$out" && "../$cli" author project.json)
took "checking"

echo "-- authoring the disc"
(cd "$out" && "../$cli" author project.json disc.iso --yes)
took "authoring"

echo "-- the image's ISO 9660 files (isoinfo -l)"
isoinfo -l -i "$out/disc.iso"

echo "-- the image's regions (velnomar-devtool image-layout)"
"$tool" image-layout "$out/disc.iso"

echo "-- the image's map (velnomar-cli disc-doc): the totals as JSON, then section 4 of $out/disc-map.txt"
"$cli" disc-doc "$out/disc.iso" --out "$out/disc-map.txt" --json
sed -n '/^=== 4\./,$p' "$out/disc-map.txt"
took "mapping"
awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "done in %.1f s\n", b - a }'
