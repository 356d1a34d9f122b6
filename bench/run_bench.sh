#!/usr/bin/env bash
# Times whole runs of velmorn, sets them against two floor programs that do
# only a run's file and console work (the floor, and the atomic floor,
# which renames its page image onto the rnz file as velmorn does), on the
# work folder's file system and on a tmpfs, measures velmorn's start-up,
# peak memory for ordinary and hostile headers, compares with ImageMagick,
# and runs the in-memory benchmark. With --baseline, velmorn built from
# that git revision is measured beside the current build, in the same
# hyperfine runs.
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

# The in-memory benchmark runs in rounds, the builds taking turns.
gbench_rounds=3
gbench_repetitions=15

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
echo "== velmorn against the floor programs (hyperfine, one run for each file system, blocks alternating)"
# The floors do a run's file and console work and convert nothing: the
# floor writes its page image in place, the atomic floor into a new file
# renamed onto the rnz file, as velmorn does. So velmorn / atomic floor is
# the cost of the conversion, of velmorn's checks of its paths and of its
# own start-up. The programs alternate in short blocks within one
# hyperfine run, so that a slow phase of a shared machine, which can last
# a second or more, falls on all of them alike. The work folder's file
# system first (a rename over a file costs most there: ext4 writes the
# renamed file's data first), then a tmpfs where one is mounted.
echo "  input full24.bmp (24-bit 102x64); console output: velmorn" \
  "$("$velmorn" "$work/full24.bmp" "$work/out.rnz" | wc -c) bytes, floor" \
  "$("$floor" "$work/full24.bmp" "$work/floor.rnz" | wc -c) bytes"
whole_run_builds=("$velmorn")
[ -z "$baseline" ] || whole_run_builds+=("baseline=$baseline")
"$here/compare_whole_run.sh" --blocks 50 --runs 40 --folder "$work" --target 1.08 "${whole_run_builds[@]}"
tmpfs=''
for candidate in "${XDG_RUNTIME_DIR:-}" /dev/shm /run/shm; do
  if [ -n "$candidate" ] && [ -d "$candidate" ] && [ -w "$candidate" ] && [ "$(stat -f -c %T "$candidate")" = tmpfs ]; then
    tmpfs=$candidate
    break
  fi
done
if [ -n "$tmpfs" ]; then
  "$here/compare_whole_run.sh" --blocks 50 --runs 40 --folder "$tmpfs" "${whole_run_builds[@]}"
else
  echo "  (no tmpfs mounted for this user: /dev/shm, XDG_RUNTIME_DIR)"
fi
echo "  (the ratios move by several hundredths from run to run on a shared machine)"

echo
echo "== start-up (hyperfine, blocks alternating): velmorn --version against the floor given no paths"
# From copies made alike by cp, as compare_whole_run.sh runs them: how a
# program's file was written changes what starting it costs.
mkdir "$work/startup"
cp "$floor" "$work/startup/floor"
cp "$velmorn" "$work/startup/velmorn"
[ -z "$baseline" ] || cp "$baseline" "$work/startup/baseline"
startup_commands=()
for block in $(seq 50); do
  startup_commands+=(-n "floor#$block" "$work/startup/floor")
  startup_commands+=(-n "velmorn --version#$block" "$work/startup/velmorn --version")
  [ -z "$baseline" ] || startup_commands+=(-n "baseline --version#$block" "$work/startup/baseline --version")
done
quiet hyperfine -N -i --warmup 5 --runs 40 --output=null --style none --export-json "$work/startup.json" \
  "${startup_commands[@]}"
python3 "$here/summarize.py" floor "$work/startup.json"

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
echo "== in-memory conversion (Google Benchmark)"
"$here/compare_in_memory.sh" --rounds "$gbench_rounds" --repetitions "$gbench_repetitions" \
  "$build/bench/conversion_bench" ${baseline_bench:+"$baseline_bench"}
[ -z "$baseline" ] || [ -n "$baseline_bench" ] || echo "  (the baseline has no conversion_bench)"
echo "  each round's figure is the median of its repetitions; a shared machine has slow phases of a second"
echo "  or more, which only ever add time, so each build's lowest round is the one reported, and the ratio is"
echo "  the median of the rounds' own ratios, a slow phase falling on both runs of a round alike"
echo "  the targets were set where the core before the rewrite took 77, 77 and 98 us"
