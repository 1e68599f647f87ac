#!/usr/bin/env bash
# Plain-DSD preparation of a full-length stereo area: about 73 minutes (3.1 GB
# of DSD) in eight tracks of noise made by `velnomar-devtool dsd-gen`, read
# once into the page cache, then `velnomar-devtool prepare-area` over it with
# the temporary file on the disk. Reports wall time, CPU time (user + system)
# and MB/s of audio, beside the floor of the disk: dd writing the same number
# of bytes with a final fsync, as the preparation ends with one. With
# SHM=1 the same preparation with its temporary folder on /dev/shm shows its
# own speed without the disk; with COMPARE=<another velnomar-devtool> that one
# prepares the same area too (before and after a change, on one machine
# state). Not part of CI: it needs about 7 GB of free disk and a few minutes.
# usage: bench/plain_area_full.sh <build dir> [minutes]
set -euo pipefail
build=${1:?usage: $0 <build dir> [minutes]}
minutes=${2:-73}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
work=$(mktemp -d "${TMPDIR:-/tmp}/plain_area_full.XXXXXX")
shm=""
cleanup() { rm -rf "$work"; [ -z "$shm" ] || rm -rf "$shm"; }
trap cleanup EXIT

tracks=8
seconds=$(( minutes * 60 / tracks ))
list=""
for k in $(seq 1 $tracks); do
  "$devtool" dsd-gen --channels 2 --seconds "$seconds" --seed "$k" --signal noise "$work/t$k.dff" >/dev/null &
  if (( k % 3 == 0 )); then wait; fi
  list="$list${list:+, }{\"dffPath\": \"$work/t$k.dff\"}"
done
wait
starts=""
for k in $(seq 0 $(( tracks - 1 ))); do
  s=$(( k * seconds ))
  starts="$starts${starts:+, }{\"start\": {\"minutes\": $(( s / 60 )), \"seconds\": $(( s % 60 )), \"frames\": 0}}"
done
cat >"$work/p.json" <<JSON
{"specVersion": {"major": 1, "minor": 20}, "areas": [{"kind": "stereo", "channels": {"count": 2},
 "frameFormat": "plainDsd", "compression": "max", "audio": {"tracks": [$list]}, "tracks": [$starts]}]}
JSON
audio_bytes=$(( tracks * seconds * 75 * 9408 ))

# Runs prepare-area (the devtool $2, else ours) with the area file in folder
# $1; prints "wall cpu sectors".
run() {
  local out="$1/area.bin"
  rm -f "$out"
  cat "$work"/t*.dff >/dev/null  # warm: the sources stand in the page cache again
  sync                            # and no other writeback shares the disk
  /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "${2:-$devtool}" prepare-area "$work/p.json" --area 0 "$out" >"$work/out.txt"
  read -r wall user sys <"$work/time.txt"
  local sectors
  sectors=$(awk '{print $2}' "$work/out.txt")
  rm -f "$out"
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $sectors"
}

report() {
  local label=$1 wall=$2 cpu=$3
  awk -v l="$label" -v w="$wall" -v c="$cpu" -v b="$audio_bytes" \
    'BEGIN { printf "%-22s wall %7.2f s (%6.0f MB/s)  cpu %6.2f s (%6.0f MB/s)\n", l, w, b / w / 1e6, c, (c > 0 ? b / c / 1e6 : 0) }'
}

echo "area: $tracks tracks x $seconds s = $(( tracks * seconds )) s of stereo, $audio_bytes bytes of audio"
read -r wall cpu sectors < <(run "$work")
report "prepare-area (disk)" "$wall" "$cpu"
if [ -n "${COMPARE:-}" ]; then
  read -r wall cpu sectors < <(run "$work" "$COMPARE")
  report "COMPARE (disk)" "$wall" "$cpu"
fi
area_bytes=$(( sectors * 2048 ))
sync
/usr/bin/time -f "%e %U %S" -o "$work/time.txt" \
  dd if=/dev/zero of="$work/dd.bin" bs=1M count=$(( area_bytes / 1048576 )) conv=fsync status=none
read -r wall user sys <"$work/time.txt"
rm -f "$work/dd.bin"
report "dd conv=fsync (floor)" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
if [ "${SHM:-0}" = 1 ]; then
  shm=$(mktemp -d /dev/shm/plain_area_full.XXXXXX)
  read -r wall cpu sectors < <(run "$shm")
  report "prepare-area (/dev/shm)" "$wall" "$cpu"
  if [ -n "${COMPARE:-}" ]; then
    read -r wall cpu sectors < <(run "$shm" "$COMPARE")
    report "COMPARE (/dev/shm)" "$wall" "$cpu"
  fi
fi
