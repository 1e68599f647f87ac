#!/usr/bin/env bash
# Configures and builds one tree.
# usage: scripts/build.sh [build-dir] [build-type] [-DOPTION=value ...]
# A tree is configured again when the build type asked for differs from the one
# it was configured with, or when options are given.
# TARGETS="a b" builds only those targets (default: all); CONFIGURE_ONLY=1 stops
# after configuring; JOBS=n sets the parallel jobs (default: all CPUs).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
type=${2:-RelWithDebInfo}
shift $(($# < 2 ? $# : 2))
cached=""
if [ -f "$dir/CMakeCache.txt" ]; then
  cached=$(sed -nE 's/^CMAKE_BUILD_TYPE:[A-Z]+=(.*)$/\1/p' "$dir/CMakeCache.txt")
fi
if [ ! -f "$dir/build.ninja" ] || [ "$cached" != "$type" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
fi
[ "${CONFIGURE_ONLY:-0}" = 1 ] && exit 0
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}" "${targets[@]}"
