#!/usr/bin/env bash
# The channel check of a multichannel Edited Master's tracks, against one plain
# decoding pass over the same master. Ten minutes of six channels (a different
# tone on each), DST-coded with a DSTI frame index, are marked into 3, 30 and 99
# tracks; for each, author without an output path (the check and its report)
# and the desktop back end's channel_warnings are timed beside `channels
# --whole`, which decodes every frame once whatever the track count. The check
# should cost about what it reads, not track count x length. The Center carries
# only a 40 Hz tone, so every track gets one warning: the warning lines each
# answer are counted, to compare before and after a change of the check.
# The master repeats one generated minute (bench/lib/dsd_long.py em).
# EM_CHECK_QUICK=1 uses two minutes in place of ten.
# Usage: bench/em_channel_check.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
long="python3 bench/lib/dsd_long.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
minutes=10
[ "${EM_CHECK_QUICK:-0}" = 1 ] && minutes=2
counts=(3 30 99)

source bench/lib/timing.sh

# The run with the least wall time of $1 runs: "wall cpu peak_kB status", the
# output of the last run kept in $2.
best_of() {
  local runs=$1 best="" line
  shift
  for _ in $(seq "$runs"); do
    line=$(measure_to "$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
# A run's time, or its time and exit status when it failed.
said() { [ "$2" = 0 ] && echo "${1}s" || echo "${1}s (exit $2)"; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
"$devtool" dsd-gen --seconds 60 --channel-signals sine:300,sine:500,sine:40,sine:60,sine:900,sine:1100 "$work/one.dff"
"$devtool" dst-encode --level turbo --threads 3 "$work/one.dff" "$work/one-dst.dff"
for n in "${counts[@]}"; do
  $long em "$work/one-dst.dff" "$minutes" "$n" "$work/em$n.dff"
  "$cli" project-from-em "$work/em$n.dff" "$work/p$n.json" >/dev/null
  # A title, so that the project passes the checks before the channel check;
  # the same project, as one JSON object, is channel_warnings' argument.
  python3 - "$work/p$n.json" "$work/args$n.json" "$n" <<'EOF'
import json, sys
project = json.load(open(sys.argv[1]))
project["masterText"][0]["albumTitle"] = "Channel check"
assert len(project["areas"][0]["tracks"]) == int(sys.argv[3])
json.dump(project, open(sys.argv[1], "w"), indent=2)
json.dump({"project": project, "lang": "en"}, open(sys.argv[2], "w"))
EOF
done
rm -f "$work/one.dff"
echo "master: $((60 * minutes)) s, 6 channels, DST with DSTI, $(($(stat -c %s "$work/em3.dff") / 1048576)) MiB;" \
     "ffprobe reads: $(ffprobe -v error -show_entries stream=codec_name,channels,duration -of csv=p=0 "$work/em3.dff" 2>&1 || echo none)"

# Every master read once, so every command finds it in the page cache.
cat "$work"/em*.dff >/dev/null
read -r whole whole_cpu whole_peak whole_status < <(best_of 1 "$work/whole.txt" "$cli" channels "$work/em3.dff" --whole)
echo "channels --whole: $(said "$whole" "$whole_status"), ${whole_cpu}s cpu, peak ${whole_peak} kB"

for n in "${counts[@]}"; do
  runs=1
  [ "$n" = 3 ] && runs=3
  read -r author author_cpu author_peak author_status < <(best_of "$runs" "$work/author.txt" "$cli" author "$work/p$n.json")
  read -r warn warn_cpu warn_peak warn_status < <(best_of "$runs" "$work/warnings.txt" \
    "$devtool" desktop-call channel_warnings "@$work/args$n.json")
  author_lines=$(grep -c '^warning - ' "$work/author.txt" || true)
  warn_lines=$(python3 -c 'import json, sys; v = json.load(open(sys.argv[1])); print(len(v) if isinstance(v, list) else "none")' \
    "$work/warnings.txt" 2>/dev/null || echo none)
  echo "$n tracks: author $(said "$author" "$author_status"), channel_warnings $(said "$warn" "$warn_status")," \
       "channels --whole ${whole}s; author/whole $(ratio "$author" "$whole"), channel_warnings/whole $(ratio "$warn" "$whole")"
  echo "  cpu: author ${author_cpu}s, channel_warnings ${warn_cpu}s; peak: author ${author_peak} kB," \
       "channel_warnings ${warn_peak} kB; warning lines: author ${author_lines}, channel_warnings ${warn_lines}"
done
