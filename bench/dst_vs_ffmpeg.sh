#!/usr/bin/env bash
# DST decoding: ffmpeg's decoder against velnomar-devtool dst-decode on the same
# DSDIFF-DST files (music-like kit material, frames written with fixed filters).
# Usage: bench/dst_vs_ffmpeg.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
if ! command -v ffmpeg >/dev/null; then
  echo "dst_vs_ffmpeg: ffmpeg is not installed, skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best of three wall-clock and CPU seconds of a command, as "wall cpu".
best_of_three() {
  local best_wall="" best_cpu=""
  for _ in 1 2 3; do
    local t
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    local wall cpu
    wall=$(echo "$t" | awk '{print $1}')
    cpu=$(echo "$t" | awk '{printf "%.3f", $2 + $3}')
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN{exit !(a<b)}'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN{exit !(a<b)}'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

for ch in 2 6; do
  "$devtool" dsd-gen --channels "$ch" --seconds 10 --seed 5 "$work/plain$ch.dff"
  "$devtool" dst-encode-fixed "$work/plain$ch.dff" "$work/dst$ch.dff"
  read -r fw fc < <(best_of_three ffmpeg -nostdin -v error -threads 1 -i "$work/dst$ch.dff" -f null -)
  read -r v1w v1c < <(best_of_three "$devtool" dst-decode --threads 1 "$work/dst$ch.dff" "$work/out$ch.dff")
  read -r v4w v4c < <(best_of_three "$devtool" dst-decode --threads 4 "$work/dst$ch.dff" "$work/out$ch.dff")
  cmp -s "$work/plain$ch.dff" "$work/out$ch.dff" || { echo "dst_vs_ffmpeg: decoded file differs"; exit 1; }
  echo "$ch channels, 10 s (750 frames):"
  echo "  ffmpeg -threads 1 -f null:        ${fw}s wall, ${fc}s cpu"
  echo "  velnomar dst-decode --threads 1:  ${v1w}s wall, ${v1c}s cpu  (ffmpeg/velnomar cpu: $(awk -v a="$fc" -v b="$v1c" 'BEGIN{printf "%.2f", a/b}')x)"
  echo "  velnomar dst-decode --threads 4:  ${v4w}s wall, ${v4c}s cpu  (ffmpeg/velnomar wall: $(awk -v a="$fw" -v b="$v4w" 'BEGIN{printf "%.2f", a/b}')x)"
done
