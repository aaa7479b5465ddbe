#!/usr/bin/env bash
# Draws the PNG icons from quorvane.svg (run after changing the SVG; the PNGs are committed).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    /usr/bin/convert -background none -density 384 quorvane.svg -resize "${size}x${size}" \
        -define png:exclude-chunks=date,time "quorvane-${size}.png"
done
