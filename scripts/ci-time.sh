#!/usr/bin/env bash
# Times CI's run (.ci/run with CI=true) the way CI meets it: a fresh clone in a
# folder of its own, an empty compiler cache and no personal ccache
# configuration, on a few pinned cores. Prints the wall time of each phase.
#
# usage: scripts/ci-time.sh [--cores LIST] [--warm] [--keep] [--out DIR] [REF]
#   --cores LIST  CPUs to run on, as taskset takes them (default 0,1)
#   --warm        afterwards, run again in a second fresh clone with the cache the
#                 first run filled: a cache warmed by the same commit elsewhere
#   --keep        keep the clones and the cache (default: removed at the end)
#   --out DIR     where the logs and the phase table go (default: a new folder in /tmp)
#   REF           the commit to clone (default HEAD; uncommitted changes are not seen)
# FUZZ_SECONDS and WERROR are passed on to the run; everything else comes from a
# clean environment. Exits non-zero when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

cores=0,1
warm=0
keep=0
out=""
ref=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --warm) warm=1; shift ;;
    --keep) keep=1; shift ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ci-time: unknown option $1" >&2; exit 2 ;;
    *) ref=$1; shift ;;
  esac
done
commit=$(git rev-parse --verify "$ref^{commit}")
[ -n "$out" ] || out=$(mktemp -d /tmp/ci-time.XXXXXX)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/ci-time-work.XXXXXX)
# Open to every user, as a CI checkout is: some tests run the programs as another user.
chmod 755 "$work"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/ccache"
: >"$work/ccache.conf"

# Phase times from the run's own log, whose lines carry the time they were
# printed: a phase starts at its "== name" heading. A run that merges phases
# (an older script) is split at the moments its build trees were last written.
phase_table() {  # phase_table <label> <timestamped log> <clone>
  local label=$1 log=$2 clone=$3
  python3 - "$label" "$log" "$clone" <<'PY'
import os, re, sys
label, log, clone = sys.argv[1:4]
marks, first, last = [], None, None
for line in open(log, encoding="utf-8", errors="replace"):
    t, _, text = line.rstrip("\n").partition(" ")
    try:
        t = float(t)
    except ValueError:
        continue
    first = t if first is None else first
    last = t
    m = re.match(r"== (.+?)( \(.*\))?$", text)
    if m:
        marks.append((m.group(1), t))
if first is None:
    print(f"{label}: no output"); sys.exit(0)
start = float(open(os.path.join(os.path.dirname(log), "start")).read())
end = float(open(os.path.join(os.path.dirname(log), "end")).read())
names = [n for n, _ in marks]
def mtime(p):
    p = os.path.join(clone, p)
    return os.path.getmtime(p) if os.path.exists(p) else None
# Split merged phases where the trees tell when the merged step ended.
if "configure" not in names and "build" in names:
    t = mtime("build/build.ninja")
    i = names.index("build")
    if t and t > marks[i][1]:
        marks[i] = ("configure", marks[i][1]); marks.insert(i + 1, ("build", t))
names = [n for n, _ in marks]
if "fuzz runs" not in names:
    for i, (n, t0) in enumerate(marks):
        if n.startswith("fuzz"):
            t = mtime("build-fuzz/.ninja_log")
            marks[i] = ("fuzz build", t0)
            if t and t > t0:
                marks.insert(i + 1, ("fuzz runs", t))
            break
# Before the first heading: cloning aside, the run's own start (an older
# script's setup has no heading of its own).
phases = marks if marks and marks[0][0] == "setup" and marks[0][1] - start < 5 else [("setup", start)] + marks
rows = []
for i, (n, t0) in enumerate(phases):
    t1 = phases[i + 1][1] if i + 1 < len(phases) else end
    rows.append((n, t1 - t0))
rows.append(("total", end - start))
w = max(len(n) for n, _ in rows)
print(f"-- {label}")
for n, s in rows:
    print(f"  {n:<{w}}  {int(s // 60):3d}:{int(s % 60):02d}  ({s:7.1f} s)")
PY
}

status=0
run_once() {  # run_once <label>
  local label=$1 clone="$work/$1" dir="$out/$1"
  mkdir -p "$dir"
  git clone -q --no-hardlinks "$repo" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "ci-time: $label: $commit in $clone on CPUs $cores (load: $(cut -d' ' -f1-3 /proc/loadavg))" | tee "$dir/about"
  ccache_stats_before=$(CCACHE_DIR="$work/ccache" CCACHE_CONFIGPATH="$work/ccache.conf" ccache -s 2>/dev/null || true)
  printf '%s' "$EPOCHREALTIME" >"$dir/start"
  local rc
  # `set +e`: a failed run still leaves its status, its table and the next run.
  (set +e; cd "$clone" && env -i PATH="$PATH" HOME="$HOME" LANG="${LANG:-C.UTF-8}" TERM=dumb CI=true \
      CCACHE_DIR="$work/ccache" CCACHE_CONFIGPATH="$work/ccache.conf" \
      ${FUZZ_SECONDS:+FUZZ_SECONDS=$FUZZ_SECONDS} ${WERROR:+WERROR=$WERROR} \
      taskset -c "$cores" bash .ci/run </dev/null 2>&1; echo $? >"$dir/rc") |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$dir/log"
  printf '%s' "$EPOCHREALTIME" >"$dir/end"
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  echo "ci-time: $label: load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$dir/about"
  CCACHE_DIR="$work/ccache" CCACHE_CONFIGPATH="$work/ccache.conf" ccache -s >"$dir/ccache-stats" 2>&1 || true
  printf '%s\n' "$ccache_stats_before" >"$dir/ccache-stats-before"
  (cd "$clone/build" && ctest -N 2>/dev/null | sed -nE 's/^ *Test +#[0-9]+: //p' | sort) >"$dir/ctest-names" || true
  (cd "$clone" && ls fuzz/fuzz_*.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//' | sort) >"$dir/fuzz-names" || true
  { cat "$dir/about"; phase_table "$label" "$dir/log" "$clone"; tail -n 1 "$dir/log" | cut -d' ' -f2-; } | tee "$dir/table"
  [ "$rc" = 0 ] || status=1
  [ "$keep" = 1 ] || rm -rf "$clone"
}

run_once cold
if [ "$warm" = 1 ]; then
  run_once warm
fi
echo "ci-time: logs and tables in $out"
exit "$status"
