#!/usr/bin/env bash
# The desktop program under Xvfb, through velnomar-window-probe (the real
# start-up, window, shell and page): start to "ready" (median of 5), the
# round trip of backend_info called from the page (1,000 calls: median and
# p99, probe pipe included), and the program's own RSS after 100 and after
# 10,000 calls.
# Usage: bench/desktop_window.sh <release build dir>
set -euo pipefail
build=${1:?usage: $0 <release build dir>}
cd "$(dirname "$0")/.."
[[ "$build" = /* ]] || build="$PWD/$build"
probe="$build/velnomar-gui/velnomar-window-probe"
if [ ! -x "$probe" ] || ! command -v Xvfb >/dev/null; then
  echo "skipped: needs Xvfb and $probe (a tree built with the tests)"
  exit 0
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
exec python3 bench/lib/desktop_window.py "$probe"
