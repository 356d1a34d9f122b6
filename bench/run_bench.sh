#!/usr/bin/env bash
# Times whole runs of velmorn against ImageMagick, measures peak memory for
# ordinary and hostile headers, and runs the in-memory benchmark.
# Usage: bench/run_bench.sh [build-folder]   (default: build)
# Needs hyperfine and imagemagick (Debian packages of those names).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=${1:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmorn conversion_bench >/dev/null
velmorn=$build/velmorn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_inputs.py" "$work"

echo "== whole runs (hyperfine)"
hyperfine --warmup 10 --runs 200 -N --style basic \
  "$velmorn $work/small.bmp $work/out.rnz" \
  "$velmorn $work/big.bmp $work/out.rnz" \
  "$velmorn $work/far.bmp $work/out.rnz" \
  "$velmorn $work/huge.bmp $work/out.rnz" \
  "$velmorn $work/negative.bmp $work/out.rnz" \
  "$velmorn $work/big24.bmp $work/out.rnz" 2>&1 | grep -v -e '^ *$' -e 'Warning' | sed 's/^/  /'
hyperfine --warmup 1 --runs 5 --style basic \
  "convert $work/big24.bmp -crop 102x64+0+0 -colorspace Gray $work/out.pgm" \
  "convert $work/small.bmp -crop 102x64+0+0 -colorspace Gray $work/out.pgm" 2>&1 | grep -v -e '^ *$' -e 'Warning' | sed 's/^/  /'

echo "== peak resident memory (KiB, lowest and highest of 20 runs)"
for input in small big big24 far huge negative; do
  for run in $(seq 20); do
    /usr/bin/time -f %M "$velmorn" "$work/$input.bmp" "$work/out.rnz" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n '1p;$p' | paste -sd' ' | awk -v name="$input.bmp" '{ printf "  %-13s %s to %s\n", name, $1, $2 }'
done

echo "== in-memory conversion (Google Benchmark)"
"$build/bench/conversion_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep -E 'median|stddev' | sed 's/^/  /'
