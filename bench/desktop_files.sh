#!/usr/bin/env bash
# The desktop's audio commands through velnomar-devtool desktop-call:
# - measure_channels_whole over ten minutes of six channels, plain DSDIFF (MB of
#   sound per CPU second: the plain walk runs on one core) and its DST copy
#   (wall time against velnomar-devtool dst-decode of the same file, same
#   cores), with the peak memory of one and of ten minutes;
# - measure_channels on one and on ten minutes (warm, best of five);
# - validate_project on two areas of 99 tracks each, every track file one
#   minute long, then ten minutes long (DSF headers over file system holes).
# The long files repeat one generated minute (bench/lib/dsd_long.py).
# DESKTOP_QUICK=1 uses two minutes in place of ten.
# Usage: bench/desktop_files.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
long="python3 bench/lib/dsd_long.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=10
[ "${DESKTOP_QUICK:-0}" = 1 ] && times=2
source bench/lib/timing.sh

args() { printf '{"path":"%s","lang":"en"}' "$1"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$devtool" dsd-gen --seconds 60 --channel-signals music,music,music,sine:50,music,music "$work/one.dff" >/dev/null
"$devtool" dst-encode --level turbo --threads 3 "$work/one.dff" "$work/one-dst.dff" >/dev/null

seconds=$((60 * times))
sound_mb=$(awk -v s="$seconds" 'BEGIN{printf "%.1f", s * 6 * 352800 / 1e6}')
for kind in dff dst; do
  src="$work/one.dff"
  [ "$kind" = dst ] && src="$work/one-dst.dff"
  $long "$kind" "$src" "$times" "$work/long.dff"
  $long "$kind" "$src" 1 "$work/short.dff"
  measure "$devtool" desktop-call measure_channels_whole "$(args "$work/long.dff")" >/dev/null  # warm the page cache
  read -r wall cpu peak < <(measure "$devtool" desktop-call measure_channels_whole "$(args "$work/long.dff")")
  read -r _ _ short_peak < <(measure "$devtool" desktop-call measure_channels_whole "$(args "$work/short.dff")")
  echo "measure_channels_whole, 6 channels, $kind, ${seconds} s (${sound_mb} MB of sound): ${wall}s wall, ${cpu}s cpu" \
       "($(awk -v m="$sound_mb" -v c="$cpu" 'BEGIN{printf "%.0f", m/c}') MB/s per cpu second);" \
       "peak ${short_peak} kB for 60 s, ${peak} kB for ${seconds} s"
  if [ "$kind" = dst ]; then
    read -r dwall dcpu _ < <(measure "$devtool" dst-decode "$work/long.dff" "$work/decoded.dff")
    rm -f "$work/decoded.dff"
    echo "  velnomar-devtool dst-decode of the same file: ${dwall}s wall, ${dcpu}s cpu" \
         "(measure_channels_whole / dst-decode wall: $(awk -v a="$wall" -v b="$dwall" 'BEGIN{printf "%.2f", a/b}'))"
  else
    short=$(best_wall "$devtool" desktop-call measure_channels "{\"path\":\"$work/short.dff\"}")
    longer=$(best_wall "$devtool" desktop-call measure_channels "{\"path\":\"$work/long.dff\"}")
    echo "measure_channels, 6 channels: 60 s ${short}s, ${seconds} s ${longer}s (including the program's start)"
  fi
  rm -f "$work/long.dff" "$work/short.dff"
done

# validate_project: 99 stereo and 99 multichannel tracks, each a DSF header over a hole.
"$devtool" dsd-gen --seconds 1 --channels 2 "$work/two.dff" >/dev/null
baseline=$(best_wall "$devtool" desktop-call backend_info)
for minutes in 1 "$times"; do
  mkdir -p "$work/v$minutes"
  $long sparse-dsf "$work/two.dff" "$minutes" "$work/v$minutes/stereo.dsf"
  $long sparse-dsf "$work/one.dff" "$minutes" "$work/v$minutes/multi.dsf"
  python3 - "$work/v$minutes" <<'PY'
import json, os, sys
folder = sys.argv[1]
def area(kind, count, name, fmt):
    paths = []
    for t in range(99):
        # Names of their own for one file on disc: hard links.
        p = os.path.join(folder, f"{name}{t:02}.dsf")
        os.link(os.path.join(folder, f"{name}.dsf"), p)
        paths.append({"dffPath": p})
    return {"kind": kind, "channels": {"count": count}, "frameFormat": fmt, "audio": {"tracks": paths},
            "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}} for _ in paths]}
texts = {k: "" for k in (
    "albumArtist", "albumPublisher", "albumCopyright", "discTitle", "discArtist", "discPublisher",
    "discCopyright", "albumTitlePhonetic", "albumArtistPhonetic", "albumPublisherPhonetic",
    "albumCopyrightPhonetic", "discTitlePhonetic", "discArtistPhonetic", "discPublisherPhonetic",
    "discCopyrightPhonetic")}
texts["albumTitle"] = "Bench"
project = {"specVersion": {"major": 1, "minor": 30},
           "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}], "masterText": [texts],
           "areas": [area("stereo", 2, "stereo", "plainDsd"), area("multichannel", 6, "multi", "dst")]}
with open(os.path.join(folder, "args.json"), "w") as f:
    json.dump({"project": project, "lang": "en"}, f)
PY
  # The command must answer (a list, possibly of problems), not refuse its arguments.
  "$devtool" desktop-call validate_project "@$work/v$minutes/args.json" >/dev/null
  t=$(best_wall "$devtool" desktop-call validate_project "@$work/v$minutes/args.json")
  echo "validate_project, 2 areas x 99 tracks of ${minutes} min: ${t}s (the program's start alone: ${baseline}s)"
  rm -rf "$work/v$minutes"
done
