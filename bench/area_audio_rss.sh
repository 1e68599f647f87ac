#!/usr/bin/env bash
# Peak memory of the build's area audio step (devtool area-audio, 8 coding
# threads) must not grow with the area's length: a short and a long area of
# the same kind side by side (stereo DST at turbo: 1 and 4 minutes, past one
# batch of about 95 s; six channels, DST at max: 1 and 2 minutes, past one
# batch of about 32 s). RSS_QUICK=1 shortens them (20 s / 120 s, 8 s / 40 s);
# LONG=3600 adds the hour-long manual run to both kinds.
# Usage: bench/area_audio_rss.sh <release build dir>
set -euo pipefail
. "$(dirname "$0")/lib/area_rss.sh"

# One area of one track of `seconds` of noise; prints "peak_kB seconds_wall".
peak() {
  local channels=$1 seconds=$2 compression=$3
  area_project "$channels" "$seconds" dst "$compression"
  peak_rss "$devtool" area-audio "$work/p.json" "$work/area.bin" --threads 8
  rm -f "$work/t${channels}_${seconds}.dff"
}

short=60 long=240 mc_short=60 mc_long=120
if [ "${RSS_QUICK:-0}" = 1 ]; then short=20 long=120 mc_short=8 mc_long=40; fi
for spec in "2 turbo $short $long ${LONG:-}" "6 max $mc_short $mc_long ${LONG:-}"; do
  set -- $spec
  line="channels $1 dst $2:"
  for seconds in "${@:3}"; do
    r=$(peak "$1" "$seconds" "$2")
    line="$line ${seconds}s peak ${r% *} kB (${r#* } s)"
  done
  echo "$line"
done
