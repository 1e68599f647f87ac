#!/usr/bin/env bash
# disc-doc on long images: the map of a sparse test disc must not take longer
# with the length of its audio (2 x 1,000 against 2 x 1,000,000 audio
# sectors); a --from/--to range is described at so many sectors a second, and
# its peak memory must not grow with the range (10,000 against 100,000
# sectors, with --json alone and with --out); and the peak memory of a map of
# 256 MiB of random bytes, where every sector is a refusal line kept for the
# totals. Prints one line per figure.
# Usage: bench/disc_doc.sh <release build dir>
set -euo pipefail
. "$(dirname "$0")/lib/area_rss.sh"
cli="$build/velnomar/velnomar-cli"

# measure <command...>: "peak_kB seconds_wall" of the fastest of three runs.
measure() {
  local best="" r
  for _ in 1 2 3; do
    r=$(peak_rss "$@")
    if [ -z "$best" ] || awk -v a="${r#* }" -v b="${best#* }" 'BEGIN { exit !(a < b) }'; then best=$r; fi
  done
  echo "$best"
}

for holes in 1000 1000000; do
  "$devtool" test-disc --spec 2.00 --stereo "holes:$holes" --mch "holes:$holes" "$work/d$holes.iso" >"$work/plan$holes.txt"
  r=$(measure taskset -c 0 "$cli" disc-doc "$work/d$holes.iso" --json)
  echo "sparse test disc, 2 x $holes audio sectors: ${r#* } s, peak ${r% *} kB"
done

# The first audio sector of the long disc's stereo area.
start=$(sed -nE 's/^area 1 stereo .* audio ([0-9]+)-.*/\1/p' "$work/plan1000000.txt")
for count in 10000 100000; do
  to=$((start + count - 1))
  r=$(measure taskset -c 0 "$cli" disc-doc "$work/d1000000.iso" --from "$start" --to "$to" --json)
  rate=$(awk -v n="$count" -v t="${r#* }" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')
  echo "range of $count sectors, --json: ${r#* } s ($rate sectors/s on one core), peak ${r% *} kB"
  r=$(measure taskset -c 0 "$cli" disc-doc "$work/d1000000.iso" --from "$start" --to "$to" --out "$work/map.txt")
  echo "range of $count sectors, --out: ${r#* } s, peak ${r% *} kB, report $(stat -c %s "$work/map.txt") bytes"
done

head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/random.bin"
r=$(measure "$cli" disc-doc "$work/random.bin" --json)
echo "256 MiB of random bytes, --json: ${r#* } s, peak ${r% *} kB"
