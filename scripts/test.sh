#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: the unit tests (CTest),
# the node suites, and a short run of every fuzz target. Ends with one line
# "N passed, N failed, N skipped" and exits non-zero on any failure. Under
# CI=true a test that misses something setup installs fails instead of skipping.
# JOBS=n limits the parallel jobs of the build and of CTest (default: all CPUs);
# FUZZ_SECONDS sets the length of each fuzz run (default 15).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }

passed=0
failed=0
skipped=0
fail_names=()
record() {  # record <name> <passed> <failed> [skipped]
  passed=$((passed + $2)); failed=$((failed + $3)); skipped=$((skipped + ${4:-0}))
  [ "$3" -gt 0 ] && fail_names+=("$1")
  return 0
}

echo "== build"
# Warnings are errors here (WERROR=OFF relaxes that for a local run); the fuzz
# build (clang) below keeps them as warnings.
if ! bash scripts/build.sh build RelWithDebInfo -DVELNOMAR_WERROR="${WERROR:-ON}"; then
  echo "build failed"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
fi

echo "== unit tests"
ctest_log=$(mktemp)
(cd build && ctest --output-on-failure --timeout 900 -j "${JOBS:-$(nproc)}") 2>&1 | tee "$ctest_log" | grep -vE '(Start +[0-9]+:|Test +#[0-9]+: .* Passed)' || true
total=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$ctest_log" | tail -1)
bad=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/p' "$ctest_log" | tail -1)
if [ -z "$total" ]; then
  if grep -q "No tests were found" "$ctest_log"; then total=0; bad=0; else total=1; bad=1; fi
fi
# CTest counts a skipped test (GTEST_SKIP) among the passed ones and lists it
# under "The following tests did not run" with "(Skipped)".
skip=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$ctest_log" || true)
record ctest $((total - bad - skip)) "$bad" "$skip"
rm -f "$ctest_log"

if compgen -G "tests/node/*.test.mjs" >/dev/null || compgen -G "gui-src/tests/*.test.mjs" >/dev/null; then
  echo "== node tests"
  node_log=$(mktemp)
  node_dirs=()
  for d in tests/node gui-src/tests; do [ -d "$d" ] && node_dirs+=("$d/"); done
  VELNOMAR_DEVTOOL="$root/build/tools/velnomar-devtool" node --test "${node_dirs[@]}" 2>&1 | tee "$node_log" | tail -n 12
  np=$(sed -nE 's/^# pass ([0-9]+)/\1/p' "$node_log" | tail -1)
  nf=$(sed -nE 's/^# fail ([0-9]+)/\1/p' "$node_log" | tail -1)
  ns=$(sed -nE 's/^# skipped ([0-9]+)/\1/p' "$node_log" | tail -1)
  record node "${np:-0}" "${nf:-1}" "${ns:-0}"
  rm -f "$node_log"
fi

if compgen -G "fuzz/fuzz_*.cpp" >/dev/null; then
  echo "== fuzz (short runs under ASan/UBSan)"
  if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELNOMAR_FUZZ=ON -DVELNOMAR_TESTS=OFF -DVELNOMAR_BENCH=OFF >/dev/null
  fi
  if cmake --build build-fuzz --target fuzz_all --parallel "${JOBS:-$(nproc)}" >/dev/null; then
    # The targets run side by side, as many at a time as there are build jobs;
    # their verdicts are printed in name order once all have finished.
    fuzz_one() {  # fuzz_one <target> <result-dir>: leaves <target>.log, and <target>.ok when clean
      local corpus
      corpus=$(mktemp -d)
      [ -d "fuzz/corpus/$1" ] && cp -r "fuzz/corpus/$1/." "$corpus/"
      if "build-fuzz/fuzz/$1" -max_total_time="${FUZZ_SECONDS:-15}" -rss_limit_mb=2048 "$corpus" >"$2/$1.log" 2>&1; then
        touch "$2/$1.ok"
      fi
      rm -rf "$corpus"
    }
    results=$(mktemp -d)
    names=()
    for src in fuzz/fuzz_*.cpp; do
      name=$(basename "$src" .cpp)
      names+=("$name")
      while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-$(nproc)}" ]; do wait -n; done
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
    echo "fuzz build failed"
    record fuzz-build 0 1
  fi
fi

if [ ${#fail_names[@]} -gt 0 ]; then
  echo "failing suites: ${fail_names[*]}"
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
