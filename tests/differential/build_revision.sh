#!/usr/bin/env bash
# Builds velmorn as it was at a git revision, in Release, without touching
# the working tree: the revision's files are exported with git archive into
# a temporary folder, configured and built into OUT_DIR, and the folder is
# removed again. Prints the path of the built velmorn.
#
# Usage: build_revision.sh [--bench] [--view] REV OUT_DIR
#   --bench  also build the revision's conversion_bench (needs Google
#            Benchmark) and print its path on the next line; a revision
#            without that target gets a note on standard error instead.
#   --view   also build the revision's velmorn-view (needs libpng) and
#            print its path on the next line; a revision where it does not
#            build fails.
set -euo pipefail

usage() {
  echo "usage: build_revision.sh [--bench] [--view] REV OUT_DIR" >&2
  exit 2
}

with_bench=no
with_view=no
while [ "${1:-}" = "--bench" ] || [ "${1:-}" = "--view" ]; do
  case $1 in
    --bench) with_bench=yes ;;
    --view) with_view=yes ;;
  esac
  shift
done
[ $# -eq 2 ] || usage
rev=$1
out=$2

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
if ! commit=$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}"); then
  echo "build_revision: revision '$rev' is not in the clone at $repo" >&2
  if [ "$(git -C "$repo" rev-parse --is-shallow-repository)" = true ]; then
    echo "build_revision: the clone is shallow; fetch the history first (git fetch --unshallow)" >&2
  fi
  exit 1
fi

source_dir=$(mktemp -d)
trap 'rm -rf "$source_dir"' EXIT
git -C "$repo" archive "$commit" | tar -x -C "$source_dir"

mkdir -p "$out"
out=$(cd "$out" && pwd)
log=$out/build.log
bench_switch=OFF
[ "$with_bench" = yes ] && bench_switch=ON
# Warnings are not errors here: an old revision must build with today's
# compiler even when CI turns -Werror on for the current one.
if ! {
  cmake -S "$source_dir" -B "$out" --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
    -DVELMORN_TESTS=OFF -DVELMORN_BENCH="$bench_switch" -DVELMORN_FUZZ=OFF -DVELMORN_WERROR=OFF &&
    cmake --build "$out" -j"$(nproc)" --target velmorn &&
    if [ "$with_view" = yes ]; then cmake --build "$out" -j"$(nproc)" --target velmorn-view; fi
} >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "build_revision: building velmorn at $rev ($commit) failed; the whole log is $log" >&2
  exit 1
fi
echo "$out/velmorn"

if [ "$with_bench" = yes ]; then
  if cmake --build "$out" -j"$(nproc)" --target conversion_bench >>"$log" 2>&1 &&
    [ -x "$out/bench/conversion_bench" ]; then
    echo "$out/bench/conversion_bench"
  else
    echo "build_revision: $rev has no conversion_bench that builds here (see $log)" >&2
  fi
fi

if [ "$with_view" = yes ]; then
  echo "$out/velmorn-view"
fi
