#!/usr/bin/env bash
# Renders the README's pictures: each sample BMP beside what the display
# shows of its rnz file, and the tones of the page's prepare step side by
# side. Needs ImageMagick, Pillow, node and a build with velmorn-view.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in sunrise badge testcard; do
  convert "$top/examples/$name.bmp" -filter point -resize 400% "$top/docs/$name.png"
  "$build/velmorn" "$top/examples/$name.bmp" "$work/$name.rnz" >/dev/null
  "$build/velmorn-view" --scale 4 "$work/$name.rnz" "$top/docs/$name-view.png"
done
# The tones of the prepare step side by side (docs/tones.png).
/usr/bin/python3 "$top/docs/make_tones_picture.py" "$build"
