#!/usr/bin/env bash
# Differential test: velmorn built from BASE_REV against a candidate binary
# (default: build/velmorn of the working tree), on generated inputs, the
# fuzzer's seeds, the test fixtures and the examples. Every exit status,
# output stream and rnz byte must be the same, but for the rewrite of
# wording below.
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

reference=$("$here/build_revision.sh" "$base_rev" "$work/base")
echo "reference: $reference (built from $base_rev, $(git -C "$top" rev-parse --short "$base_rev^{commit}"))"
echo "candidate: $candidate"
python3 "$here/make_inputs.py" "$work/inputs"

# The one intended change of wording since the base revisions: every
# warning's advice now names ImageMagick's -compress none, since plain BMP3:
# output may itself be RLE8. A base revision that has the old advice is read
# with the new; every other byte is compared as it stands.
old_advice='save it uncompressed with a 40-byte header, for instance the "BMP3" choice of common tools'
new_advice='save it uncompressed with a 40-byte header, for instance with ImageMagick: convert IN -compress none BMP3:OUT.bmp'

python3 "$here/compare.py" --reference "$reference" --candidate "$candidate" \
  --reference-rewrite "$old_advice" "$new_advice" \
  "$work/inputs" "$top/fuzz/seeds" "$top"/tests/fixtures/*.bmp "$top"/examples/*.bmp
