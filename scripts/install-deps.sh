#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build needs, only those that are missing.
set -euo pipefail

# desktop-file-utils, appstream: the packaging tests validate the desktop entry and the
# metainfo; dpkg-dev and file: CPack finds the package's dependencies with them.
packages=(cmake ninja-build g++ make qt6-base-dev qt6-base-dev-tools libgl-dev
          libgtest-dev libgmock-dev libdw-dev pkg-config python3 desktop-file-utils appstream dpkg-dev file)
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang libclang-rt-14-dev)
fi
if [[ "${1:-}" == "--screenshot" ]]; then
    packages+=(xvfb xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm fetches the SARIF validator that the tests run; a Node.js from elsewhere will do.
command -v npm >/dev/null 2>&1 || missing+=(npm)

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Microsoft's SARIF validator, inside the project (.deps/, not tracked): a test checks
# every SARIF output with it. Pinned, so every machine validates alike.
SARIF_MULTITOOL_VERSION=5.7.0
root="$(cd "$(dirname "$0")/.." && pwd)"
npm_prefix="$root/.deps/npm"
if [[ ! -x "$npm_prefix/node_modules/.bin/sarif-multitool" ]] \
   || ! grep -q "\"version\": \"$SARIF_MULTITOOL_VERSION\"" \
        "$npm_prefix/node_modules/@microsoft/sarif-multitool/package.json" 2>/dev/null; then
    echo "Installing @microsoft/sarif-multitool@$SARIF_MULTITOOL_VERSION into $npm_prefix"
    mkdir -p "$npm_prefix"
    npm install --prefix "$npm_prefix" --no-save --no-audit --no-fund --loglevel=error \
        "@microsoft/sarif-multitool@$SARIF_MULTITOOL_VERSION"
fi
