#!/usr/bin/env bash
# Peak memory of prepare-area must not grow with the area's length: the peak
# resident set of a short and a long area of the same kind, side by side
# (stereo plain DSD: 1 and 10 minutes; stereo DST at turbo: 1, 2 and 10
# minutes, the 2-minute area being the first that fills a whole batch of
# 7133 frames; six channels, always DST at max: 1 and 5 minutes; RSS_QUICK=1
# shortens them all).
# Usage: bench/prepare_area_rss.sh <release build dir>
set -euo pipefail
. "$(dirname "$0")/lib/area_rss.sh"

# One area of one track of `seconds` of noise; prints "peak_kB seconds_wall".
peak() {
  area_project "$@"
  peak_rss "$devtool" prepare-area "$work/p.json" --area 0 "$work/area.bin"
}

short=60 mid=120 long=600 mc_short=60 mc_long=300
if [ "${RSS_QUICK:-0}" = 1 ]; then short=20 mid=100 long=120 mc_short=8 mc_long=24; fi
for spec in "2 plainDsd max $short $long" "2 dst turbo $short $mid $long" "6 dst max $mc_short $mc_long"; do
  set -- $spec
  line="channels $1 $2 $3:"
  for seconds in "${@:4}"; do
    r=$(peak "$1" "$seconds" "$2" "$3")
    line="$line ${seconds}s peak ${r% *} kB (${r#* } s)"
  done
  echo "$line"
  rm -f "$work"/t*.dff
done
