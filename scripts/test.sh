#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: the unit tests (CTest),
# the node suites (gui-src/tests/ and tests/node/, browser tests included), and
# a short run of every fuzz target. Prints the wall time of each phase and
# CTest's ten slowest tests, ends with one line "N passed, N failed, N skipped"
# and exits non-zero on any failure. Under CI=true a test that misses something
# setup installs fails instead of skipping.
# JOBS=n limits the parallel jobs of the builds, CTest and the fuzz runs
# (default: all CPUs this process may use); FUZZ_SECONDS sets the length of
# each fuzz run (default 8). The benchmark programs are built (not run) only
# with four CPUs or more: on two, compiling them alone took over two minutes of
# a run that must stay under thirty; scripts/bench.sh builds them anywhere.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
export JOBS=$jobs

passed=0
failed=0
skipped=0
fail_names=()
record() {  # record <name> <passed> <failed> [skipped]
  passed=$((passed + $2)); failed=$((failed + $3)); skipped=$((skipped + ${4:-0}))
  [ "$3" -gt 0 ] && fail_names+=("$1")
  return 0
}

# Each phase starts with a "== name" heading; its wall time and the processor
# time its programs used go to the table printed at the end. On a busy machine
# the processor time tells more than the wall time.
phase_names=()
phase_seconds=()
phase_cpu=()
phase_name=""
phase_started=0
phase_cpu_started=0
times_file=$(mktemp)
fuzz_build_dir=""
fuzz_build_note=""
descendants() {  # descendants <pid>: the pids below it, deepest first
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
# A run that ends early (an interrupt, a failed phase) stops the fuzz build
# still running beside it, with every process it started.
stop_fuzz_build() {
  [ -n "$fuzz_build_dir" ] && [ -f "$fuzz_build_dir/pid" ] && [ ! -f "$fuzz_build_dir/rc" ] || return 0
  local pid
  pid=$(cat "$fuzz_build_dir/pid")
  kill -0 "$pid" 2>/dev/null || return 0
  kill $(descendants "$pid") "$pid" 2>/dev/null || true
}
trap 'stop_fuzz_build; rm -rf "$times_file" ${fuzz_build_dir:+"$fuzz_build_dir"}' EXIT
children_cpu() {  # children_cpu <file>: user + system seconds of the children line of `times` output
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); n += p[1] * 60 + p[2] } printf "%.1f", n }' "$1"
}
cpu_now() {  # sets cpu: user + system seconds of every finished child so far
  times >"$times_file"  # in this shell: a subshell would count only its own children
  cpu=$(children_cpu "$times_file")
}
phase_end() {
  [ -n "$phase_name" ] || return 0
  cpu_now
  phase_names+=("$phase_name")
  phase_seconds+=("$(awk -v a="$phase_started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')")
  phase_cpu+=("$(awk -v a="$phase_cpu_started" -v b="$cpu" 'BEGIN { printf "%.1f", b - a }')")
  phase_name=""
}
phase() {  # phase <name> [note]
  phase_end
  phase_name=$1
  phase_started=$EPOCHREALTIME
  cpu_now
  phase_cpu_started=$cpu
  echo "== $1${2:+ ($2)}"
}
slowest=""
finish() {
  phase_end
  if [ -n "$slowest" ]; then
    echo "-- CTest's ten slowest tests (seconds)"
    printf '%s\n' "$slowest"
  fi
  echo "-- time of each phase ($jobs jobs; load $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '  %-12s %8s %8s\n' phase "wall s" "cpu s"
  local i total=0 total_cpu=0
  for i in "${!phase_names[@]}"; do
    printf '  %-12s %8s %8s\n' "${phase_names[$i]}" "${phase_seconds[$i]}" "${phase_cpu[$i]}"
    total=$(awk -v a="$total" -v b="${phase_seconds[$i]}" 'BEGIN { printf "%.1f", a + b }')
    total_cpu=$(awk -v a="$total_cpu" -v b="${phase_cpu[$i]}" 'BEGIN { printf "%.1f", a + b }')
  done
  printf '  %-12s %8s %8s\n' total "$total" "$total_cpu"
  [ -z "$fuzz_build_note" ] || echo "  $fuzz_build_note"
  if [ ${#fail_names[@]} -gt 0 ]; then
    echo "failing suites: ${fail_names[*]}"
  fi
  echo "$passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
  exit
}

phase setup
bash scripts/setup.sh || { echo "setup failed"; record setup 0 1; finish; }

# Warnings are errors here (WERROR=OFF relaxes that for a local run); the fuzz
# build (clang) below keeps them as warnings.
phase configure
bench=ON
[ "$jobs" -ge 4 ] || bench=OFF
if ! CONFIGURE_ONLY=1 bash scripts/build.sh build RelWithDebInfo -DVELNOMAR_WERROR="${WERROR:-ON}" -DVELNOMAR_BENCH="$bench"; then
  echo "configure failed"; record configure 0 1; finish
fi
phase build
if ! bash scripts/build.sh build RelWithDebInfo; then
  echo "build failed"; record build 0 1; finish
fi

# The fuzz build needs nothing of the tests, so it starts now and goes on beside
# them at the lowest priority: it takes only the processor time they leave (their
# waits for the disk, for the programs they start and for the browser, and the
# cores a phase's last slow tests leave idle), which on a machine of many cores
# is most of its work. Its output goes to a log, shown when it fails; the "fuzz
# build" phase below is the wait for what is left of it. It runs detached from
# this shell so that its processor time is not counted in whichever test phase
# it happens to end in: it writes its own, with its exit status, when done.
fuzz_wanted=0
if compgen -G "fuzz/fuzz_*.cpp" >/dev/null; then
  fuzz_wanted=1
  fuzz_build_dir=$(mktemp -d)
  fuzz_build_started=$EPOCHREALTIME
  (
    (
      echo "$BASHPID" >"$fuzz_build_dir/pid"
      renice -n 19 -p "$BASHPID" >/dev/null
      CC=clang-19 CXX=clang++-19 CONFIGURE_ONLY=1 bash scripts/build.sh build-fuzz RelWithDebInfo \
        -DVELNOMAR_FUZZ=ON -DVELNOMAR_TESTS=OFF -DVELNOMAR_BENCH=OFF &&
        TARGETS=fuzz_all bash scripts/build.sh build-fuzz RelWithDebInfo
      rc=$?
      times >"$fuzz_build_dir/times"
      echo "$EPOCHREALTIME" >"$fuzz_build_dir/ended"
      echo "$rc" >"$fuzz_build_dir/rc"
    ) </dev/null >"$fuzz_build_dir/log" 2>&1 &
  )
fi

phase "unit tests"
ctest_log=$(mktemp)
(cd build && ctest --output-on-failure --timeout 900 -j "$jobs") 2>&1 | tee "$ctest_log" | grep -vE '(Start +[0-9]+:|Test +#[0-9]+: .* Passed)' || true
total=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$ctest_log" | tail -1)
bad=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$ctest_log" | tail -1)
if [ -z "$total" ]; then
  if grep -q "No tests were found" "$ctest_log"; then total=0; bad=0; else total=1; bad=1; fi
fi
# CTest counts a skipped test (GTEST_SKIP) among the passed ones and lists it
# under "The following tests did not run" with "(Skipped)".
skip=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$ctest_log" || true)
record ctest $((total - bad - skip)) "$bad" "$skip"
# A parameterised test's line carries "# GetParam() = ..." after its name.
slowest=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$ctest_log" |
  sort -rn | head -n 10 | awk '{ printf "  %8s  %s\n", $1, $2 }')
rm -f "$ctest_log"

node_dirs=()
for d in tests/node gui-src/tests; do [ -d "$d" ] && node_dirs+=("$d/"); done
if [ ${#node_dirs[@]} -gt 0 ]; then
  phase "node tests"
  node_log=$(mktemp)
  VELNOMAR_DEVTOOL="$(pwd)/build/tools/velnomar-devtool" node --test "${node_dirs[@]}" 2>&1 | tee "$node_log" | tail -n 12
  np=$(sed -nE 's/^# pass ([0-9]+)/\1/p' "$node_log" | tail -1)
  nf=$(sed -nE 's/^# fail ([0-9]+)/\1/p' "$node_log" | tail -1)
  ns=$(sed -nE 's/^# skipped ([0-9]+)/\1/p' "$node_log" | tail -1)
  # Each failed test with its error block, which the tail above does not reach.
  awk '/^ *not ok / { on = 1; n = 0 } on && n < 60 { print; n++ } on && /^ *\.\.\.$/ { on = 0 }' "$node_log"
  record node "${np:-0}" "${nf:-1}" "${ns:-0}"
  rm -f "$node_log"
fi

if [ "$fuzz_wanted" = 1 ]; then
  phase "fuzz build" "clang 19, ASan/UBSan; started beside the unit tests, the wait for the rest of it"
  # Until it has written its status, or is gone without one (killed).
  while [ ! -f "$fuzz_build_dir/rc" ]; do
    if [ -f "$fuzz_build_dir/pid" ] && ! kill -0 "$(cat "$fuzz_build_dir/pid")" 2>/dev/null; then
      sleep 1; break
    fi
    sleep 0.5
  done
  phase_cpu_started=$(awk -v a="$phase_cpu_started" -v b="$(children_cpu "$fuzz_build_dir/times" 2>/dev/null)" \
    'BEGIN { printf "%.1f", a - b }')
  fuzz_build_ended=$(cat "$fuzz_build_dir/ended" 2>/dev/null || echo "$EPOCHREALTIME")
  fuzz_build_note=$(awk -v a="$fuzz_build_started" -v b="$fuzz_build_ended" \
    'BEGIN { printf "(the fuzz build took %.1f s from the end of the build, beside the tests; its processor time is in its row)", b - a }')
  if [ "$(cat "$fuzz_build_dir/rc" 2>/dev/null)" = 0 ]; then
    phase "fuzz runs" "${FUZZ_SECONDS:-8} s each, $jobs at a time"
    # The targets run side by side, as many at a time as there are jobs; their
    # verdicts are printed in name order once all have finished.
    fuzz_one() {  # fuzz_one <target> <result-dir>: leaves <target>.log, and <target>.ok when clean
      local corpus
      corpus=$(mktemp -d)
      [ -d "fuzz/corpus/$1" ] && cp -r "fuzz/corpus/$1/." "$corpus/"
      if "build-fuzz/fuzz/$1" -max_total_time="${FUZZ_SECONDS:-8}" -rss_limit_mb=2048 "$corpus" >"$2/$1.log" 2>&1; then
        touch "$2/$1.ok"
      fi
      rm -rf "$corpus"
    }
    results=$(mktemp -d)
    names=()
    for src in fuzz/fuzz_*.cpp; do
      name=$(basename "$src" .cpp)
      names+=("$name")
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
      fuzz_one "$name" "$results" &
    done
    wait
    for name in "${names[@]}"; do
      if [ -f "$results/$name.ok" ]; then
        echo "fuzz $name: clean ($(grep -oE '#[0-9]+' "$results/$name.log" | tail -1 | tr -d '#') runs)"
        record "$name" 1 0
      else
        echo "fuzz $name: FAILED"; tail -n 40 "$results/$name.log"
        record "$name" 0 1
      fi
    done
    rm -rf "$results"
  else
    echo "fuzz build failed"; tail -n 60 "$fuzz_build_dir/log"
    record fuzz-build 0 1
  fi
fi

finish
