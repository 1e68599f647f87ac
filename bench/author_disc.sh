#!/usr/bin/env bash
# The whole disc build on a two-area disc (a stereo and a six-channel track of a
# music-like signal, DST at max, all cores): per stage the wall time, the
# processor time and the mean number of busy workers, the real-time factor, the
# 74-minute extrapolation and the peak resident set; then the peak of a 1-minute
# disc beside it, to show that memory does not grow with length. Several build
# folders alternate round by round (old and new binaries under the same load).
# AUTHOR_MINUTES sets the long programme (default 10), AUTHOR_ROUNDS the rounds
# (default 1).
# Usage: bench/author_disc.sh <release build dir> [<other build dir>...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <release build dir> [<other build dir>...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
builds=()
for b in "$@"; do builds+=(--build "$b"); done
exec python3 "$here/author_disc.py" "${builds[@]}" --minutes "${AUTHOR_MINUTES:-10}" --rounds "${AUTHOR_ROUNDS:-1}"
