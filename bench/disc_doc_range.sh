#!/usr/bin/env bash
# disc-doc over a --from/--to range of audio sectors, each described field by
# field: a plain-DSD stereo disc of 220 s (about 77,000 audio sectors), ranges
# of 7,500 and 75,000 sectors from the first audio sector, with --json (the
# report made and dropped) and with --out (the report written). Prints the
# peak resident set and the wall time of each run: the goal is 75,000 sectors
# within 3 s, and the same peak for both lengths.
# Usage: bench/disc_doc_range.sh <release build dir>
set -euo pipefail
source "$(dirname "$0")/lib/area_rss.sh"
cli="$build/velnomar/velnomar-cli"

area_project 2 220 plainDsd max
"$cli" author "$work/p.json" "$work/disc.iso" --yes >/dev/null 2>&1
first=$(python3 - "$work/disc.iso" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    f.seek(510 * 2048 + 64)
    toc = struct.unpack(">I", f.read(4))[0]
    f.seek(toc * 2048 + 72)
    print(struct.unpack(">I", f.read(4))[0])
PY
)
for count in 7500 75000; do
  last=$((first + count - 1))
  echo "range of $count sectors, --json: $(peak_rss "$cli" disc-doc "$work/disc.iso" --from "$first" --to "$last" --json) (peak_kB wall_s)"
  echo "range of $count sectors, --out:  $(peak_rss "$cli" disc-doc "$work/disc.iso" --from "$first" --to "$last" --out "$work/map.txt") (peak_kB wall_s), $(stat -c %s "$work/map.txt") report bytes"
  rm -f "$work/map.txt"
done
