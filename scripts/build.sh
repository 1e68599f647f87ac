#!/usr/bin/env bash
# Configures and builds one tree.
# usage: scripts/build.sh [build-dir] [build-type] [-DOPTION=value ...]
# A tree is configured again when the build type asked for differs from the one
# it was configured with, or when options are given.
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
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
