#!/usr/bin/env bash
# project-from-folder on 99 tagged stereo files and on 99 six-channel files of
# 30 seconds: the time per file (best of three warm runs, the project removed
# between runs) and the peak memory, against 33 files and against 10-second
# files, to show that a stereo file costs its header and tags only and a
# six-channel file its sampled measurement, whatever their number and length.
# The files of a folder are hard links of one generated file (tagged by
# python3-mutagen when /usr/bin/python3 has it), so the folders cost the disk
# one file each. Usage: bench/project_from_folder.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
long="python3 bench/lib/dsd_long.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/lib/timing.sh

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$devtool" dsd-gen --channels 2 --seconds 1 "$work/s1.dff" >/dev/null
"$devtool" dsd-gen --seconds 1 --channel-signals music,music,music,sine:50,music,music "$work/m1.dff" >/dev/null

tag() {
  /usr/bin/python3 - "$1" <<'EOF' 2>/dev/null || echo "  (python3-mutagen missing: stereo files untagged)"
import sys
from mutagen.dsdiff import DSDIFF
from mutagen.id3 import TALB, TIT2, TPE1, TRCK, TXXX
f = DSDIFF(sys.argv[1])
f.add_tags()
for fr in (TALB(encoding=3, text="Album"), TIT2(encoding=3, text="A title of a track"), TPE1(encoding=3, text="Artist"),
           TRCK(encoding=3, text="1/99"), TXXX(encoding=3, desc="SACD_TRACK_COMPOSER", text="Composer")):
    f.tags.add(fr)
f.save()
EOF
}

# folder <name> <seed> <seconds> <count>: <count> links of the seed made <seconds> long.
folder() {
  local name=$1 seed=$2 seconds=$3 count=$4
  local file="$work/$name.dff"
  $long dff "$seed" "$seconds" "$file"
  [ "$seed" = "$work/s1.dff" ] && tag "$file"
  mkdir "$work/$name"
  for i in $(seq -w 1 "$count"); do ln "$file" "$work/$name/$i.dff"; done
}

# run <folder> <count> [options]: "ms-per-file peak-kB best-wall-s", best wall of three.
run() {
  local dir=$1 count=$2
  shift 2
  local best="" peak=0
  for _ in 1 2 3 4; do
    rm -f "$work/p.json"
    read -r wall _ kb < <(measure "$cli" project-from-folder "$dir" "$work/p.json" "$@")
    [ -f "$work/p.json" ] || { echo "project-from-folder failed on $dir" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$wall; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$(awk -v w="$best" -v n="$count" 'BEGIN{printf "%.2f", 1000 * w / n}') $peak $best"
}

for spec in "st30 s1 30 99" "st30few s1 30 33" "st10 s1 10 99" "mc30 m1 30 99" "mc30few m1 30 33" "mc10 m1 10 99"; do
  read -r name seed seconds count <<<"$spec"
  folder "$name" "$work/$seed.dff" "$seconds" "$count"
done

# line <what> <limit-ms> <folder> <count> [options]; leaves the best wall in $wall.
line() {
  local what=$1 limit=$2 dir=$3 count=$4
  shift 4
  read -r ms kb wall < <(run "$work/$dir" "$count" "$@")
  local verdict=ok
  awk -v a="$ms" -v b="$limit" 'BEGIN{exit !(a>=b)}' && verdict="OVER the ${limit} ms limit"
  echo "$what: ${ms} ms per file (limit ${limit} ms: $verdict), peak ${kb} kB"
}
# The cost of one more file, without the program's start: (99 files - 33 files) / 66.
marginal() {
  awk -v a="$2" -v b="$3" -v what="$1" 'BEGIN{printf "%s: %.2f ms per added file\n", what, 1000 * (a - b) / 66}'
}
line "stereo, 99 tagged files of 30 s" 2 st30 99
many=$wall
line "stereo, 33 tagged files of 30 s" 2 st30few 33
marginal "stereo, tagged, 30 s" "$many" "$wall"
line "stereo, 99 tagged files of 10 s" 2 st10 99
line "stereo, 99 files of 30 s, --no-tags" 2 st30 99 --no-tags
line "six channels, 99 files of 30 s" 100 mc30 99
many=$wall
line "six channels, 33 files of 30 s" 100 mc30few 33
marginal "six channels, 30 s" "$many" "$wall"
line "six channels, 99 files of 10 s" 100 mc10 99
