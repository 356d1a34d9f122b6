#!/usr/bin/env bash
# Differential test: velmorn built from BASE_REV against a candidate binary
# (default: build/velmorn of the working tree), on generated inputs, the
# fuzzer's seeds, the test fixtures and the examples. Every exit status,
# output stream and rnz byte must be the same, but for the intended
# changes made after BASE_REV, which are listed below. velmorn-view, built
# from BASE_REV too, is compared with the candidate's (velmorn-view beside
# CANDIDATE_BINARY) over the page images those runs give and over the
# inputs themselves: its exit status, standard output, standard error and
# PNG or C text, for a BASE_REV recent enough (view_compared_from below).
#
# Usage: tests/differential/run.sh BASE_REV [CANDIDATE_BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: tests/differential/run.sh BASE_REV [CANDIDATE_BINARY]" >&2
  exit 2
fi
base_rev=$1
candidate=${2:-$top/build/velmorn}
if [ ! -x "$candidate" ]; then
  echo "run.sh: no candidate binary at $candidate; build it first (cmake -S . -B build && cmake --build build)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The comparison is only as good as compare.py: check first that it sees a
# difference in every stream.
python3 "$here/test_compare.py" 2>"$work/selftest.log" || {
  cat "$work/selftest.log" >&2
  echo "run.sh: compare.py's self-test failed" >&2
  exit 1
}
echo "compare.py self-test: $(tail -n 1 "$work/selftest.log")"

# The intended changes since the base revisions, each spelled out here and
# each allowed only for a base revision from before the commit that made
# it; every other byte is compared as it stands. So a build compared with
# its own revision, or with any revision after the last change, must show
# 0 differences.
#
# To allow for a new change, add
#   allow COMMIT "what changed" COMPARE_OPTION...
# where COMMIT is the commit on main that makes the change and the options
# are compare.py's (--reference-rewrite OLD NEW, --candidate-extra-line
# REGEX, --reference-dropped-line-beside TRIGGER REGEX,
# --candidate-crop-line TEMPLATE, --failed-run-empty-rnz-as-none,
# --reference-rewrite-either OLD NEW OTHER_NEW, and for velmorn-view's
# runs --reference-view-stderr-rewrite REGEX NEW; see compare.py). A
# commit's hash is final only once it is on main, or rebased onto main for
# the last time before landing, so the allowance comes in a commit of its
# own on top of the change. A hash that a rebase has left behind is refused below.
if ! base_commit=$(git -C "$top" rev-parse --verify --quiet "$base_rev^{commit}"); then
  echo "run.sh: revision '$base_rev' is not in the clone at $top" >&2
  exit 1
fi
allowances=()
allow() {  # COMMIT WHAT COMPARE_OPTION...
  local change=$1 what=$2 status=0
  shift 2
  if ! git -C "$top" merge-base --is-ancestor "$change" HEAD 2>/dev/null; then
    echo "run.sh: the allowance for \"$what\" names $change, which is not in the history of HEAD" >&2
    exit 1
  fi
  git -C "$top" merge-base --is-ancestor "$change" "$base_commit" || status=$?
  case $status in
    0) ;;  # the base has the change already
    1) allowances+=("$@")
       [ "$what" = "${last_allowed:-}" ] ||
         echo "allowed: $what (made by $(git -C "$top" rev-parse --short "$change"), after the base)"
       last_allowed=$what ;;
    *) echo "run.sh: cannot tell whether $base_rev has $change" >&2
       exit 1 ;;
  esac
}

# Every warning's advice named ImageMagick's -compress none, since plain
# BMP3: output may itself be RLE8. A base revision that has the old advice
# is read with that one first.
old_advice='save it uncompressed with a 40-byte header, for instance the "BMP3" choice of common tools'
new_advice='save it uncompressed with a 40-byte header, for instance with ImageMagick: convert IN -compress none BMP3:OUT.bmp'
allow e9cf0a1 "the warnings advise ImageMagick's -compress none" --reference-rewrite "$old_advice" "$new_advice"

# Then each warning gives the fix of its own trait in place of that one
# advice. Each rewrite takes enough of its warning's own text to apply to
# that warning alone.
own_fix() {
  allow 2bb7e93 "each warning gives the fix of its own trait" --reference-rewrite "$1; $new_advice" "$1; $2"
}
own_fix 'so the palette is read from inside it and the colours come out shifted' \
  'save it with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp; BMP3: alone may write RLE8)'
own_fix '-compressed but is read as uncompressed rows' \
  'save it uncompressed (ImageMagick: -compress none)'
own_fix 'the rows are stored top-down (negative height) and are not read' \
  'save it bottom-up, with a positive height, as ImageMagick and most BMP writers do'
own_fix 'rows of the window lie outside the file or before its start, and their bytes read as 0' \
  'if the file is cut short, write it again in full; if it is whole, its bfSize is wrong, and saving it again sets it (ImageMagick: -compress none BMP3:OUT.bmp)'
own_fix 'rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave out the row padding), so the picture comes out shifted' \
  'save it again with a bfSize that counts the padding of every row (ImageMagick: -compress none BMP3:OUT.bmp)'
own_fix 'the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it were 40' \
  'save it as a Windows BMP with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)'
own_fix 'has no decoding of its own and is read as blue, green and red bytes' \
  'save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor)'
own_fix 'blue 0x000000FF, and the pixels are read as blue, green and red bytes' \
  'save it with 24 bits a pixel (ImageMagick: -type truecolor)'

# New warnings add lines of their own: 16-bit bit fields without room for
# their masks, and a page image that shows nothing of a window of two
# grays or more.
allow 2bb7e93 "the warning of 16-bit bit fields without masks" \
  --candidate-extra-line 'velmorn : .*: warning: the 16-bit pixels are marked as bit fields \(compression 3\), but bfOffBits leaves no room for the three masks after the header, .*'
allow 2bb7e93 "the warnings of a blank page image" \
  --candidate-extra-line 'velmorn : .*: warning: the page image is blank: .*' \
  --candidate-extra-line 'velmorn : .*: warning: every pixel of the page image is set: .*'

# Warnings name their file, as compilers do: velmorn : BMP: warning: ...
allow e28f4d0 "warnings name their file" \
  --reference-rewrite 'velmorn : warning: ' 'velmorn : <bmp-path>: warning: '

# A picture larger than the window is named as cut to it, a note allowed
# only where the run's first line gives a picture wider than 102 or taller
# than 64, and only with that line's width and height; a compressed file
# gets its compression warning alone, with the fix that names BMP3:, and
# none of the warnings that reading it as rows would give.
allow 9b9d9da "the note of a picture larger than the window" \
  --candidate-crop-line 'velmorn : <bmp-path>: warning: the picture is {width}×{height}; only its top-left 102×64 is converted; fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 -type truecolor -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it'
allow 9b9d9da "a compressed file gets its compression warning alone" \
  --reference-rewrite '-compressed but is read as uncompressed rows; save it uncompressed (ImageMagick: -compress none)' \
  '-compressed but is read as uncompressed rows; save it uncompressed with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)' \
  --reference-dropped-line-beside 'velmorn : .*: warning: the pixel data is [A-Z0-9]+-compressed but is read as uncompressed rows; .*' \
  'velmorn : .*: warning: .*'

# A run that fails now removes the rnz file it created, where a base
# revision left it empty.
allow ba7dddc "a failed run removes the rnz file it created" --failed-run-empty-rnz-as-none

# New warnings add lines of their own: pixel data that ends before bfSize,
# a negative width, and a blank page image of any window that is not
# white (one light gray, a one-entry palette, a two-colour picture of one
# colour).
allow f89d8d2 "the warnings of pixel data that ends before bfSize and of a negative width" \
  --candidate-extra-line 'velmorn : .*: warning: the pixel data ends [0-9]+ bytes before bfSize \(an embedded colour profile, or padding\), and the rows are read back from bfSize, so the picture is shifted( down by [0-9]+ rows?)?; save it without the profile as a classic BMP .*' \
  --candidate-extra-line 'velmorn : .*: warning: the width is -[0-9]+, negative, and nothing of the picture is converted; save the picture again from its original with a positive width, .*'
allow f89d8d2 "the warnings of a blank page image of any window that is not white" \
  --candidate-extra-line 'velmorn : .*: warning: the page image is blank: .*'
# The negative width's fix names no ImageMagick recipe, which cannot read
# such a file.
allow fc3defd "the negative width's fix names no ImageMagick recipe" --reference-rewrite \
  'save it again with a positive width, as any BMP writer does (ImageMagick: -compress none BMP3:OUT.bmp)' \
  'save the picture again from its original with a positive width, as any BMP writer saves it; ImageMagick cannot read this file either'

# The blank page of one light gray: its fix keeps the picture's shades.
allow 2dc1006 "the fix of a blank page of one light gray keeps its shades" --reference-rewrite \
  "if it should show, make it darker than luminance 217 (ImageMagick: -fill 'gray(216)' -colorize 100)" \
  'if it should show, make it darker than luminance 217, its shades kept (ImageMagick: +level 0,84% -compress none BMP3:OUT.bmp)'

# The blank two-colour page: each fix names the file it writes.
allow 8b00213 "the blank two-colour page's fixes name the file they write" --reference-rewrite \
  'make the dark colour black (ImageMagick: -type bilevel), or keep eight tones with 24 bits a pixel (ImageMagick: -type truecolor)' \
  'make the dark colour black (ImageMagick: -type bilevel -compress none BMP3:OUT.bmp), or keep eight tones with 24 bits a pixel (ImageMagick: -type truecolor -compress none BMP3:OUT.bmp)'
# The fixes of a wrong bfSize as they work when typed: ImageMagick told to
# ignore a bfSize too small, Pillow for one larger than the file, which of
# the two the rows that are missing tell; the top-down fix names
# ImageMagick's line.
old_rows_outside_fix='if the file is cut short, write it again in full; if it is whole, its bfSize is wrong, and saving it again sets it (ImageMagick: -compress none BMP3:OUT.bmp)'
small_bfsize_fix='its bfSize is too small for its rows: save it again, before any other fix (ImageMagick: convert -define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)'
large_bfsize_fix="if the file is cut short, write it again in full; if it is whole, its bfSize is too large and ImageMagick refuses it: save it again, before any other fix (Pillow: python3 -c \"from PIL import Image; Image.open('IN.bmp').save('OUT.bmp')\")"
allow 379bfe6 "the fixes of a wrong bfSize and of top-down rows work as typed" \
  --reference-rewrite-either "$old_rows_outside_fix" "$large_bfsize_fix" "$small_bfsize_fix" \
  --reference-rewrite 'save it again with a bfSize that counts the padding of every row (ImageMagick: -compress none BMP3:OUT.bmp)' \
  'save it again with a bfSize that counts the padding of every row, before any other fix (ImageMagick: convert -define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)' \
  --reference-rewrite 'save it bottom-up, with a positive height, as ImageMagick and most BMP writers do' \
  'save it bottom-up, with a positive height, as most BMP writers do (ImageMagick: -compress none BMP3:OUT.bmp)'
# velmorn-view names a BMP given for the rnz file as one, where it read its
# "BM" as a width of 19778. A file of 2 or 3 bytes had its size alone said:
# one that does not begin with BM still has, and so differs.
allow 379bfe6 "velmorn-view names a BMP given for the rnz file" \
  --reference-view-stderr-rewrite '(velmorn-view : .*): not an rnz page image: ([23] bytes|[0-9]+ bytes for 19778x[0-9]+); a page image is 820 bytes for 102x64 or 7348 bytes for 306x192' \
  '\1: is a BMP picture, not an rnz page image; convert it to one with velmorn'

# The crop note of a 1-bit picture: its fit keeps one plane. A base with
# the crop note has the eight-tone fit in its place there; an older one
# has no note, which the candidate adds for a larger picture alone.
one_plane_fit='-extent 102x64 -colorspace gray -threshold 50% -type bilevel -compress none BMP3:OUT.bmp), or open it in the page'
if git -C "$top" merge-base --is-ancestor 9b9d9da "$base_commit"; then
  allow 0cb99d1 "the crop note of a 1-bit picture keeps it one plane" --reference-rewrite-where \
    '^ *-?[0-9]+ Planes 1 bitcount ' \
    '-extent 102x64 -type truecolor -compress none BMP3:OUT.bmp), or open it in the page' "$one_plane_fit"
else
  allow 0cb99d1 "the crop note of a 1-bit picture keeps it one plane" --candidate-crop-line \
    "velmorn : <bmp-path>: warning: the picture is {width}×{height}; only its top-left 102×64 is converted; fit it to the display first (ImageMagick: -resize 102x64 -gravity center $one_plane_fit, velmorn.html, which fits it"
fi

# velmorn-view is compared for a base from a6d0b08 on, the last commit that
# changed what it writes before it was compared here; an older one differs
# in ways that no allowance lists (its drawing, its C text, its refusals),
# and is said to be left out. The allowances above are for velmorn's runs,
# but for --reference-view-stderr-rewrite, which is for velmorn-view's.
view_compared_from=a6d0b08
view_options=()
status=0
git -C "$top" merge-base --is-ancestor "$view_compared_from" "$base_commit" || status=$?
case $status in
  0) candidate_view=$(dirname "$candidate")/velmorn-view
     if [ ! -x "$candidate_view" ]; then
       echo "run.sh: no velmorn-view beside the candidate, at $candidate_view; build it first (it needs libpng)" >&2
       exit 1
     fi ;;
  1) echo "velmorn-view not compared: $base_rev is older than $view_compared_from" ;;
  *) echo "run.sh: cannot tell whether $base_rev has $view_compared_from" >&2
     exit 1 ;;
esac

if [ -n "${candidate_view:-}" ]; then
  built=$("$here/build_revision.sh" --view "$base_rev" "$work/base")
  reference=$(sed -n 1p <<<"$built")
  reference_view=$(sed -n 2p <<<"$built")
  view_options=(--reference-view "$reference_view" --candidate-view "$candidate_view")
else
  reference=$("$here/build_revision.sh" "$base_rev" "$work/base")
fi
echo "reference: $reference (built from $base_rev, $(git -C "$top" rev-parse --short "$base_rev^{commit}"))"
echo "candidate: $candidate"
[ -z "${candidate_view:-}" ] || echo "velmorn-view: reference $reference_view, candidate $candidate_view"
python3 "$here/make_inputs.py" "$work/inputs"

python3 "$here/compare.py" --reference "$reference" --candidate "$candidate" "${view_options[@]}" \
  "${allowances[@]}" "$work/inputs" "$top/fuzz/seeds" "$top"/tests/fixtures/*.bmp "$top"/examples/*.bmp
