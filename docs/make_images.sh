#!/usr/bin/env bash
# Renders the README's pictures: each sample BMP beside what the display
# shows of its rnz file. Needs ImageMagick and a build with velmorn-view.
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
