#!/usr/bin/env bash
# Whole disc builds of generated programmes through `velnomar-devtool build`:
# one and ten minutes of stereo DST, and one minute of a stereo plus a
# six-channel area (both DST). For each: the time to the first encoding event
# (the driver's preflight), each stage's time from the progress events, the
# peak resident set and the peak bytes in the output folder while it ran.
# BUILD_QUICK=1 takes 10 and 60 seconds instead. THREADS sets --threads (8).
# Usage: bench/build_disc.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
threads=${THREADS:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

short=60 long=600
if [ "${BUILD_QUICK:-0}" = 1 ]; then short=10 long=60; fi

track() {  # channels seconds -> path
  local path="$work/t$1_$2.dff"
  [ -f "$path" ] || "$devtool" dsd-gen --channels "$1" --seconds "$2" --signal music "$path" >/dev/null
  echo "$path"
}

area() {  # kind channels track
  cat <<JSON
{"kind": "$1", "channels": {"count": $2}, "frameFormat": "dst", "compression": "turbo",
 "audio": {"tracks": [{"dffPath": "$3"}]}, "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}
JSON
}

project() {  # name areas...
  local name=$1
  shift
  local areas master=""
  areas=$(IFS=,; echo "$*")
  for k in albumArtist albumPublisher albumCopyright discTitle discArtist discPublisher discCopyright \
    albumTitlePhonetic albumArtistPhonetic albumPublisherPhonetic albumCopyrightPhonetic discTitlePhonetic \
    discArtistPhonetic discPublisherPhonetic discCopyrightPhonetic; do
    master="$master, \"$k\": \"\""
  done
  cat >"$work/$name.json" <<JSON
{"specVersion": {"major": 1, "minor": 30},
 "textChannels": [{"languageCode": "en", "characterSet": "Iso646"}],
 "masterText": [{"albumTitle": "Bench"$master}],
 "areas": [$areas]}
JSON
  echo "$work/$name.json"
}

measure() {  # label project.json
  local label=$1 json=$2 out="$work/out"
  rm -rf "$out"
  mkdir -p "$out"
  /usr/bin/python3 - "$devtool" "$json" "$out" "$threads" "$label" <<'PY'
import os, resource, subprocess, sys, threading, time
devtool, project, out, threads, label = sys.argv[1:]
peak_disk = 0
done = False
def watch():
    global peak_disk
    while not done:
        total = 0
        for name in os.listdir(out):
            try:
                total += os.lstat(os.path.join(out, name)).st_blocks * 512
            except FileNotFoundError:
                pass
        peak_disk = max(peak_disk, total)
        time.sleep(0.05)
watcher = threading.Thread(target=watch)
watcher.start()
start = time.monotonic()
marks = {}
p = subprocess.Popen([devtool, "build", project, os.path.join(out, "disc.iso"), "--threads", threads],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
last = ""
for line in p.stderr:
    stage = line.split(" ")[0].strip()
    marks.setdefault(stage, time.monotonic() - start)
    last = line.strip()
stdout = p.stdout.read()
p.wait()
end = time.monotonic() - start
done = True
watcher.join()
rss_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
if p.returncode != 0:
    print(f"{label}: build failed after {end:.2f} s: {last}")
    sys.exit(0)
enc, asm, chk = marks.get("encoding", 0.0), marks.get("assembling", end), marks.get("self-check", end)
print(f"{label}: {stdout.strip()}; total {end:.2f} s: preflight {enc:.3f} s ({100 * enc / end:.2f} %), "
      f"encoding {asm - enc:.2f} s, assembly {chk - asm:.2f} s, self-check {end - chk:.2f} s; "
      f"peak RSS {rss_mb:.0f} MB; peak temp disk {peak_disk / 1e6:.0f} MB")
PY
}

measure "stereo DST ${short}s" "$(project s1 "$(area stereo 2 "$(track 2 $short)")")"
measure "stereo DST ${long}s" "$(project s10 "$(area stereo 2 "$(track 2 $long)")")"
measure "stereo + 6ch DST ${short}s" \
  "$(project mc "$(area stereo 2 "$(track 2 $short)")" "$(area multichannel 6 "$(track 6 $short)")")"
