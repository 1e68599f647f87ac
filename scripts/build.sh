#!/usr/bin/env bash
# Configures and builds one tree. usage: scripts/build.sh [build-dir] [build-type]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
type=${2:-RelWithDebInfo}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
