# Sourced by the peak-memory benchmarks of an area's audio, with the release
# build folder as the script's first argument: sets $devtool and a scratch
# folder $work (removed on exit) and moves to the repository root.
# area_project <channels> <seconds> <frameFormat> <compression> writes
# $work/p.json: one area of one generated track of noise, kept in $work for
# the next call of the same length. peak_rss <command...> runs the command and
# prints "peak_kB seconds_wall".
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

area_project() {
  local channels=$1 seconds=$2 format=$3 compression=$4
  local track="$work/t${channels}_${seconds}.dff"
  [ -f "$track" ] || "$devtool" dsd-gen --channels "$channels" --seconds "$seconds" --signal noise "$track" >/dev/null
  local kind=stereo
  [ "$channels" = 2 ] || kind=multichannel
  cat >"$work/p.json" <<JSON
{"specVersion": {"major": 1, "minor": 20}, "areas": [{"kind": "$kind", "channels": {"count": $channels},
 "frameFormat": "$format", "compression": "$compression", "audio": {"tracks": [{"dffPath": "$track"}]},
 "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]}
JSON
  rm -f "$work/area.bin"
}

peak_rss() {
  /usr/bin/time -f "%M %e" -o "$work/time.txt" "$@" >/dev/null
  cat "$work/time.txt"
}
