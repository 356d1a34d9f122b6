#!/usr/bin/env bash
# Times whole runs of velmorn, sets them against a floor program that does
# only a run's file and console work, measures peak memory for ordinary and
# hostile headers, compares with ImageMagick, and runs the in-memory
# benchmark. With --baseline, velmorn built from that git revision is
# measured in the same runs, beside the current build.
#
# Usage: bench/run_bench.sh [--baseline REV] [build-folder]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

usage() {
  echo "usage: bench/run_bench.sh [--baseline REV] [build-folder]" >&2
  exit 2
}

baseline_rev=
while [ $# -gt 0 ]; do
  case $1 in
    --baseline) [ $# -ge 2 ] || usage; baseline_rev=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || usage
build=${1:-$top/build}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------- needs
magick=/usr/bin/convert
missing=() packages=()
need() {  # what, Debian package
  missing+=("$1 (Debian: $2)")
  packages+=("$2")
}
command -v cmake >/dev/null || need "cmake" cmake
command -v g++ >/dev/null || need "a C++ compiler, g++" g++
command -v python3 >/dev/null || need "python3" python3
command -v hyperfine >/dev/null || need "hyperfine" hyperfine
/usr/bin/time --version 2>&1 | grep -q GNU || need "GNU time at /usr/bin/time" time
# /usr/local/bin/convert may be a stand-in; time ImageMagick's own.
"$magick" -version 2>/dev/null | grep -q ImageMagick || need "ImageMagick's convert at $magick" imagemagick
[ -f /usr/include/benchmark/benchmark.h ] || need "Google Benchmark" libbenchmark-dev
echo 'int main(void) { return 0; }' >"$work/static.c"
cc -O2 -static -o "$work/static" "$work/static.c" 2>/dev/null ||
  need "a C compiler that links statically, cc -static" "gcc libc6-dev"
if [ ${#missing[@]} -gt 0 ]; then
  echo "run_bench: missing:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "install with: apt-get install ${packages[*]}" >&2
  exit 1
fi

# Runs a command with its output kept aside, shown only when it fails.
quiet() {
  "$@" >"$work/step.log" 2>&1 || {
    cat "$work/step.log" >&2
    echo "run_bench: failed: $*" >&2
    exit 1
  }
}

# ---------------------------------------------------------------- builds
quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORN_BENCH=ON
quiet cmake --build "$build" -j"$(nproc)" --target velmorn conversion_bench
velmorn=$build/velmorn
cc -O2 -static -o "$work/floor" "$here/floor.c"
floor=$work/floor

baseline='' baseline_bench=''
if [ -n "$baseline_rev" ]; then
  built=$("$top/tests/differential/build_revision.sh" --bench "$baseline_rev" "$work/baseline")
  baseline=$(sed -n 1p <<<"$built")
  baseline_bench=$(sed -n 2p <<<"$built")
fi
quiet python3 "$here/make_inputs.py" "$work"

linkage() {
  local libraries
  libraries=$(readelf -d "$1" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | paste -sd' ')
  echo "${libraries:-none (static)}"
}
echo "== programs"
echo "  current:  $velmorn; shared libraries: $(linkage "$velmorn")"
[ -z "$baseline" ] || echo "  baseline: $baseline_rev ($(git -C "$top" rev-parse --short "$baseline_rev^{commit}")); shared libraries: $(linkage "$baseline")"
echo "  floor:    bench/floor.c, cc -O2 -static; shared libraries: $(linkage "$floor")"

# Each column of a table is one build: "INPUT|current", "INPUT|baseline".
builds=("current|$velmorn")
[ -z "$baseline" ] || builds+=("baseline|$baseline")

echo
echo "== whole runs (hyperfine, 200 runs each, mean ± σ)"
commands=()
for input in small big big24 far huge negative; do
  for entry in "${builds[@]}"; do
    commands+=(-n "$input.bmp|${entry%%|*}" "${entry#*|} $work/$input.bmp $work/out.rnz")
  done
done
quiet hyperfine -N --warmup 10 --runs 200 --output=null --style none --export-json "$work/runs.json" \
  "${commands[@]}"
python3 "$here/summarize.py" runs "$work/runs.json"

echo
echo "== velmorn against the floor program (hyperfine, one run, blocks alternating)"
# The floor does a run's file and console work and converts nothing, so
# velmorn / floor is the cost of the conversion and of velmorn's own
# start-up. The programs alternate in blocks within the one hyperfine run,
# so that a change in the machine's load falls on all of them alike.
echo "  input full24.bmp (24-bit 102x64); console output: velmorn" \
  "$("$velmorn" "$work/full24.bmp" "$work/out.rnz" | wc -c) bytes, floor" \
  "$("$floor" "$work/full24.bmp" "$work/floor.rnz" | wc -c) bytes"
commands=()
for block in $(seq 10); do
  commands+=(-n "floor#$block" "$floor $work/full24.bmp $work/floor.rnz")
  for entry in "${builds[@]}"; do
    commands+=(-n "velmorn ${entry%%|*}#$block" "${entry#*|} $work/full24.bmp $work/out.rnz")
  done
done
quiet hyperfine -N --warmup 20 --runs 200 --output=null --style none --export-json "$work/floor.json" \
  "${commands[@]}"
python3 "$here/summarize.py" floor "$work/floor.json"
echo "  target for the rewrite: velmorn / floor at most 1.10 once velmorn links statically"

echo
echo "== ImageMagick on the same window (hyperfine, 5 runs each, mean ± σ)"
quiet hyperfine -N --warmup 1 --runs 5 --output=null --style none --export-json "$work/magick.json" \
  -n "big24.bmp|convert" "$magick $work/big24.bmp -crop 102x64+0+0 -colorspace Gray $work/out.pgm" \
  -n "small.bmp|convert" "$magick $work/small.bmp -crop 102x64+0+0 -colorspace Gray $work/out.pgm"
python3 "$here/summarize.py" runs "$work/magick.json"

echo
echo "== peak resident memory (KiB, lowest to highest of 20 runs)"
header=$(printf '  %-13s' "")
for entry in "${builds[@]}"; do header+=$(printf '  %-15s' "${entry%%|*}"); done
echo "$header" | sed 's/ *$//'
for input in small big big24 far huge negative; do
  line=$(printf '  %-13s' "$input.bmp")
  for entry in "${builds[@]}"; do
    spread=$(for _ in $(seq 20); do
      /usr/bin/time -f %M "${entry#*|}" "$work/$input.bmp" "$work/out.rnz" 2>&1 >/dev/null | tail -n 1
    done | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 " to " $2 }')
    line+=$(printf '  %-15s' "$spread")
  done
  echo "$line" | sed 's/ *$//'
done

echo
echo "== in-memory conversion (Google Benchmark, 5 repetitions)"
gbench() {  # binary, JSON output
  quiet "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$2" --benchmark_out_format=json
}
gbench "$build/bench/conversion_bench" "$work/gbench.json"
if [ -n "$baseline_bench" ]; then
  gbench "$baseline_bench" "$work/gbench-baseline.json"
  python3 "$here/summarize.py" gbench "$work/gbench.json" "$work/gbench-baseline.json"
else
  [ -z "$baseline" ] || echo "  (the baseline has no conversion_bench)"
  python3 "$here/summarize.py" gbench "$work/gbench.json"
fi
echo "  targets for the rewrite: 24- and 32-bit at most 16 us, 8-bit at most 12 us, set where the core before"
echo "  the rewrite took 77, 77 and 98 us; as ratios to that baseline in the same run, 0.21, 0.21 and 0.12"
