#!/usr/bin/env bash
# Renders the program icon (zorvik.svg) and the splash picture (splash.svg) into the PNGs
# the program loads from its resources. Needs ImageMagick's convert; the PNGs are kept in
# the repository, so this runs only when the pictures change.
set -euo pipefail
cd "$(dirname "$0")"
for s in 16 32 48 64 256; do
  convert -background none -density 384 zorvik.svg -resize "${s}x${s}" -depth 8 "zorvik-$s.png"
done
convert -background none splash.svg -resize '407x291!' -depth 8 splash.png
