#!/usr/bin/env bash
# Renders the 48 and 256 pixel PNG icons from the SVG ones, after an SVG
# was changed. The PNGs are kept in the repository so that building needs
# no SVG renderer; this needs librsvg2-bin (rsvg-convert).
set -euo pipefail
cd "$(dirname "$0")"
for svg in *.svg; do
  for size in 48 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${svg%.svg}-$size.png"
  done
done
