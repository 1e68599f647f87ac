#!/usr/bin/env bash
# The channels command: the sampled report on a disc-length file against a
# one-minute one (warm, best of five), and --whole over ten minutes of six
# channels as plain DSF, plain DSDIFF and DSDIFF-DST: wall and CPU time against
# the ten minutes of audio, ffmpeg's decode of the same DST file side by side,
# and the peak memory of one and ten minutes. The long files repeat one
# generated minute (bench/lib/dsd_long.py); the disc-length DSF is a header over
# a file system hole. CHANNELS_QUICK=1 uses two minutes in place of ten.
# Usage: bench/channels_whole.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
long="python3 bench/lib/dsd_long.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=10
[ "${CHANNELS_QUICK:-0}" = 1 ] && times=2

source bench/lib/timing.sh

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$devtool" dsd-gen --seconds 60 --channel-signals music,music,music,sine:50,music,music "$work/one.dff"
"$devtool" dst-encode --level turbo --threads 3 "$work/one.dff" "$work/one-dst.dff"

# Sampled report: a 74-minute disc against one minute.
$long sparse-dsf "$work/one.dff" 74 "$work/disc.dsf"
$long sparse-dsf "$work/one.dff" 1 "$work/minute.dsf"
disc=$(best_wall "$cli" channels "$work/disc.dsf")
minute=$(best_wall "$cli" channels "$work/minute.dsf")
echo "channels, 6 channels DSF: 74 min ${disc}s, 1 min ${minute}s (74 min / 1 min: $(awk -v a="$disc" -v b="$minute" 'BEGIN{printf "%.2f", a/b}'))"

# --whole over the long files, and the peak memory of one minute against them.
seconds=$((60 * times))
for kind in dsf dff dst; do
  ext=$kind
  [ "$kind" = dst ] && ext=dff
  src="$work/one.dff"
  [ "$kind" = dst ] && src="$work/one-dst.dff"
  $long "$kind" "$src" "$times" "$work/long.$ext"
  $long "$kind" "$src" 1 "$work/short.$ext"
  measure "$cli" channels "$work/long.$ext" --whole >/dev/null  # warm the page cache
  read -r wall cpu peak < <(measure "$cli" channels "$work/long.$ext" --whole)
  read -r _ _ short_peak < <(measure "$cli" channels "$work/short.$ext" --whole)
  echo "channels --whole, 6 channels, $kind, ${seconds} s of audio: ${wall}s wall, ${cpu}s cpu" \
       "($(awk -v s="$seconds" -v c="$cpu" 'BEGIN{printf "%.0f", s/c}')x real time per core);" \
       "peak ${short_peak} kB for 60 s, ${peak} kB for ${seconds} s"
  if [ "$kind" = dst ] && command -v ffmpeg >/dev/null; then
    read -r fwall fcpu _ < <(measure ffmpeg -nostdin -v error -i "$work/long.dff" -f null -)
    echo "  ffmpeg -i long.dff -f null -: ${fwall}s wall, ${fcpu}s cpu (ffmpeg/velnomar wall: $(awk -v a="$fwall" -v b="$wall" 'BEGIN{printf "%.2f", a/b}'))"
  fi
  rm -f "$work/long.$ext" "$work/short.$ext"
done
