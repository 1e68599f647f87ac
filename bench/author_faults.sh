#!/usr/bin/env bash
# The author command under faults at full length (CTest runs short forms):
# SIGHUP and SIGQUIT at 10 random moments each, 5 killed builds named by the
# next build's note beside a running build, track files that are no files, a
# full and a read-only tmpfs (as root), and every read and open fault the
# devtool's build reaches (`--fail read:K:EIO`, `--fail open:K:EIO`, each K).
# Usage: bench/author_faults.sh <build dir>   (FAULT_JOBS sets the sweep's parallel builds, default 3)
set -euo pipefail
build=${1:?usage: $0 <build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
devtool="$build/tools/velnomar-devtool"
cli="$build/velnomar/velnomar-cli"
check="python3 velnomar/tests/cli/author_faults_check.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A one-track stereo project $work/<name>.json: <seconds> of music, <frameFormat>, <compression>.
project() {
  local name=$1 seconds=$2 format=$3 level=$4
  "$devtool" dsd-gen --channels 2 --seconds "$seconds" --signal music "$work/$name.dff" >/dev/null
  $check project "$work/$name.dff" "$format" "$level" "$work/$name.json"
}
project short 2 dst fast
project slow 60 dst max
project plain 1 plainDsd fast

run() {
  local name=$1; shift
  local start=$SECONDS rc=0
  $check "$@" || rc=$?
  case $rc in
    0) echo "$name: held ($((SECONDS - start)) s)" ;;
    77) echo "$name: skipped" ;;
    *) echo "$name: FAILED" ;;
  esac
}
mkdir "$work/nonfiles" "$work/hup" "$work/quit" "$work/stranded" "$work/tmpfs" "$work/read" "$work/open"
run "track files that are no files" nonfiles "$cli" "$work/nonfiles"
run "SIGHUP x10" signals "$cli" "$work/short.json" "$work/hup" HUP 10 1
run "SIGQUIT x10" signals "$cli" "$work/short.json" "$work/quit" QUIT 10 2
run "5 SIGKILLs, then the note" stranded "$cli" "$devtool" "$work/short.json" "$work/slow.json" "$work/stranded" 5 3
run "tmpfs" tmpfs "$cli" "$devtool" "$work/plain.dff" "$work/tmpfs"
run "read faults, every K" sweep "$devtool" "$work/short.json" "$work/read" read "${FAULT_JOBS:-3}"
run "open faults, every K" sweep "$devtool" "$work/short.json" "$work/open" open "${FAULT_JOBS:-3}"
