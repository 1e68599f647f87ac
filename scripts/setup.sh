#!/usr/bin/env bash
# Installs the Debian and npm packages the project uses. Idempotent: it asks
# dpkg first and runs apt-get update only when something is missing.
# usage: scripts/setup.sh [--demo]
#   (none)  everything: what the demo needs and what the tests need
#   --demo  only what scripts/demo.sh needs to build and run its programs
set -euo pipefail
cd "$(dirname "$0")/.."
demo_only=0
case "${1:-}" in
  --demo) demo_only=1 ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--demo]" >&2; exit 2 ;;
esac

# A registry that stumbles once should not fail the whole run.
retry() {
  local n
  for n in 1 2 3; do
    "$@" && return 0
    echo "setup: '$*' failed (attempt $n of 3)" >&2
    sleep $((n * 5))
  done
  return 1
}

# What scripts/demo.sh needs: the toolchain and libraries of velnomar-cli and
# velnomar-devtool (the desktop back end's libcurl, GTK, WebKitGTK and libbrotli
# are needed to configure), and the image lister it shows (isoinfo).
DEMO_PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config
  libfmt-dev libicu-dev
  libcurl4-openssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  genisoimage
)
# What the test suites need besides: test and benchmark libraries, the fuzz
# toolchain, the outside checkers and the data the tests read; and what the
# desktop program's build needs beyond configuring: GdkPixbuf's SVG loader,
# which renders its icon; exFAT's and FAT's tools (through FUSE), for the
# tests of sources and outputs on a USB stick.
TEST_PACKAGES=(
  librsvg2-common
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev
  strace
  python3
  ffmpeg python3-mutagen python3-numpy
  iso-codes locales unicode-data
  xorriso 7zip udftools libcdio-utils
  libglib2.0-dev chromium
  xvfb xdotool x11-utils brotli openssl
  desktop-file-utils
  exfat-fuse exfatprogs fusefat dosfstools
)

wanted=("${DEMO_PACKAGES[@]}")
[ "$demo_only" = 1 ] || wanted+=("${TEST_PACKAGES[@]}")
# One query for the whole list: a dpkg call per package costs seconds on a busy machine.
# dpkg-query exits non-zero when it has never heard of one of them, which on a
# new machine is the usual case: its answer for the others still counts.
installed=" $({ dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true; } |
  awk '$2 == "installed" { printf "%s ", $1 }')"
missing=()
for p in "${wanted[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
# Node.js may come from another source that bundles npm; Debian's npm would conflict with it.
if [ "$demo_only" = 0 ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  retry $SUDO apt-get update -qq
  retry env DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages used by the tests (oracles and browser tests), pinned in package-lock.json.
if [ "$demo_only" = 0 ] && [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    retry npm ci --no-audit --no-fund --loglevel=error
  fi
fi
