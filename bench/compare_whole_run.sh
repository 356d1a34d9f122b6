#!/usr/bin/env bash
# Times whole runs of velmorn against the two floor programs that it builds
# from bench/floor.c (cc -O2 -static): the floor, which writes its page
# image in place, and the atomic floor, which writes it into a new file
# beside the rnz file and renames it onto it, as velmorn does. All take
# turns in short blocks within one hyperfine run, on a full 24-bit window
# (bench/make_inputs.py's full24.bmp), each replacing its own rnz file in
# one folder, so that a slow phase of a shared machine falls on all of them
# alike. Each program is run from a copy of its own made the same way
# (below). Prints each program's runs against both floors; with --target,
# whether velmorn's ratios to the atomic floor are at most RATIO; with
# --limit, fails when its median is more than RATIO times the atomic
# floor's.
#
# Usage: bench/compare_whole_run.sh [--blocks N] [--runs N] [--folder DIR] [--target RATIO]
#                                   [--limit RATIO] VELMORN [NAME=VELMORN...]
#   --blocks N      blocks of runs, each program once in each (default 40)
#   --runs N        runs of each program in a block (default 20)
#   --folder DIR    where the rnz files are written, in a new folder made there and
#                   removed again (default: TMPDIR); its file system is the one measured
#   NAME=VELMORN    further builds, named in the table (the first is "velmorn")
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: bench/compare_whole_run.sh [--blocks N] [--runs N] [--folder DIR] [--target RATIO] [--limit RATIO] VELMORN [NAME=VELMORN...]" >&2
  exit 2
}

blocks=40 runs=20 folder='' target=() limit=()
while [ $# -gt 0 ]; do
  case $1 in
    --blocks) [ $# -ge 2 ] || usage; blocks=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
    --folder) [ $# -ge 2 ] || usage; folder=$2; shift 2 ;;
    --target) [ $# -ge 2 ] || usage; target=("$2"); shift 2 ;;
    --limit) [ $# -ge 2 ] || usage; limit=(--limit "$2"); shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
programs=("velmorn=$1")
shift
programs+=("$@")

command -v hyperfine >/dev/null || { echo "compare_whole_run: hyperfine is missing (Debian: hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
runs_folder=''
trap 'rm -rf "$work" ${runs_folder:+"$runs_folder"}' EXIT
cc -O2 -static -o "$work/floor" "$here/floor.c" ||
  { echo "compare_whole_run: cannot build the floor with cc -O2 -static (Debian: gcc libc6-dev)" >&2; exit 1; }
cc -O2 -static -DATOMIC_FLOOR -o "$work/atomic-floor" "$here/floor.c"
runs_folder=$(mktemp -d -p "${folder:-$work}")
python3 "$here/make_inputs.py" "$runs_folder" full24.bmp

# Every program is timed from a copy made here by cp, the floors too. How
# a program's file was written changes what starting it costs: velmorn as
# ld leaves it (in thousands of small writes), or copied by cmake -E copy,
# took some 40 µs longer a run on ext4 than the same bytes written by cp
# or install. Copied alike, none has the advantage of another.
mkdir "$work/programs"
entries=()
for entry in "floor=$work/floor" "atomic floor=$work/atomic-floor" "${programs[@]}"; do
  copy="$work/programs/${#entries[@]}"
  cp "${entry#*=}" "$copy"
  entries+=("${entry%%=*}=$copy")
done
commands=()
for block in $(seq "$blocks"); do
  for entry in "${entries[@]}"; do
    name=${entry%%=*}
    # Each program replaces a file of its own: the first run of a block
    # makes it, every later run of the same program replaces it.
    commands+=(-n "$name#$block" "${entry#*=} $runs_folder/full24.bmp $runs_folder/${name// /-}.rnz")
  done
done
hyperfine -N --warmup 3 --runs "$runs" --output=null --style none --export-json "$work/runs.json" \
  "${commands[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
echo "  on $(stat -f -c %T "$runs_folder") (in ${folder:-TMPDIR}), $blocks blocks of $runs runs of each"
python3 "$here/summarize.py" floor "${limit[@]}" "$work/runs.json" "${target[@]}"
