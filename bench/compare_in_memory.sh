#!/usr/bin/env bash
# Runs the in-memory benchmark (bench/conversion_bench.cpp) of a build and,
# when given, a baseline's, in rounds with the two taking turns at each
# benchmark, and prints for each benchmark each build's lowest round and
# the ratio of the two builds, the median of the rounds' own ratios. With
# --limit, fails when any benchmark is more than RATIO times as slow as
# the baseline's.
#
# A ratio of two builds measured in the same seconds holds on a loaded or
# small machine, where absolute times do not: a slow phase of the machine,
# which can last seconds, falls on both runs of a turn alike and cancels
# out of that round's ratio, and the median passes over the rounds it fell
# on unevenly.
#
# Usage: bench/compare_in_memory.sh [--rounds N] [--repetitions N] [--limit RATIO]
#                                   CURRENT_BENCH [BASELINE_BENCH]
#   --rounds N       rounds, each running every benchmark of both builds (default 8)
#   --repetitions N  repetitions of each benchmark in a round, whose median is
#                    the round's figure (default 5)
#   --limit RATIO    exit 1 when a benchmark's ratio to the baseline is above RATIO
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: bench/compare_in_memory.sh [--rounds N] [--repetitions N] [--limit RATIO] CURRENT_BENCH [BASELINE_BENCH]" >&2
  exit 2
}

rounds=8 repetitions=5 limit=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift 2 ;;
    --repetitions) [ $# -ge 2 ] || usage; repetitions=$2; shift 2 ;;
    --limit) [ $# -ge 2 ] || usage; limit=(--limit "$2"); shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] || usage
current=$1
baseline=${2:-}
[ ${#limit[@]} -eq 0 ] || [ -n "$baseline" ] || {
  echo "compare_in_memory: --limit needs a baseline to compare with" >&2
  exit 2
}
for bench in "$current" $baseline; do
  [ -x "$bench" ] || { echo "compare_in_memory: no benchmark program at $bench" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One JSON a round, of every benchmark's repetitions.
run_benchmark() {  # benchmark program, benchmark name, JSON output
  "$1" --benchmark_filter="^$2\$" --benchmark_min_warmup_time=0.05 --benchmark_repetitions="$repetitions" \
    --benchmark_min_time=0.01 --benchmark_report_aggregates_only=true --benchmark_out="$3" \
    --benchmark_out_format=json >"$work/run.log" 2>&1 || {
    cat "$work/run.log" >&2
    echo "compare_in_memory: $1 failed" >&2
    exit 1
  }
}
benchmarks=$("$current" --benchmark_list_tests)

echo "in-memory conversion: $rounds rounds of $repetitions repetitions, the builds taking turns at each benchmark"
current_rounds=() baseline_rounds=()
turn=0
for round in $(seq "$rounds"); do
  for name in $benchmarks; do
    # Each build goes first at every other turn, so neither always runs
    # in the other's wake.
    turn=$((turn + 1))
    if [ -n "$baseline" ] && [ $((turn % 2)) -eq 0 ]; then
      run_benchmark "$baseline" "$name" "$work/baseline-$round-$name.json"
      run_benchmark "$current" "$name" "$work/current-$round-$name.json"
    else
      run_benchmark "$current" "$name" "$work/current-$round-$name.json"
      [ -z "$baseline" ] || run_benchmark "$baseline" "$name" "$work/baseline-$round-$name.json"
    fi
  done
done
# summarize.py takes one JSON a round: each round's files, merged.
merge_round() {  # build, round
  python3 -c 'import json, sys
print(json.dumps({"benchmarks": [entry for path in sys.argv[1:] for entry in json.load(open(path))["benchmarks"]]}))' \
    "$work/$1-$2-"*.json >"$work/$1-$2.json"
}
for round in $(seq "$rounds"); do
  merge_round current "$round"
  current_rounds+=("$work/current-$round.json")
  if [ -n "$baseline" ]; then
    merge_round baseline "$round"
    baseline_rounds+=("$work/baseline-$round.json")
  fi
done
if [ -n "$baseline" ]; then
  python3 "$here/summarize.py" gbench "${limit[@]}" "${current_rounds[@]}" -- "${baseline_rounds[@]}"
else
  python3 "$here/summarize.py" gbench "${current_rounds[@]}"
fi
