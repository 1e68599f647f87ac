#!/usr/bin/env bash
# Installs every Debian and npm package the project uses. Idempotent: it asks
# dpkg first and runs apt-get update only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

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

DEB_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  clang-19 libclang-rt-19-dev
  strace
  python3
  ffmpeg python3-mutagen python3-numpy
  iso-codes locales unicode-data
  genisoimage xorriso 7zip udftools libcdio-utils
  libcurl4-openssl-dev libgtk-3-dev xvfb xdotool openssl
  libglib2.0-dev chromium
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from another source that bundles npm; Debian's npm would conflict with it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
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
if [ -f package.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    retry npm ci --no-audit --no-fund --loglevel=error
  fi
fi
