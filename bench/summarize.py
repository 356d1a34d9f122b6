#!/usr/bin/env python3
"""Turns the JSON of hyperfine and Google Benchmark into the tables that
run_bench.sh prints.

  summarize.py runs HYPERFINE_JSON
      Commands named "ROW|COLUMN": one table row per ROW, one column per
      COLUMN (in order of appearance), each cell the mean ± σ; with two
      columns, also the ratio of their means.
  summarize.py floor HYPERFINE_JSON
      Commands named "PROGRAM#BLOCK", the programs alternating in blocks:
      each program's runs of all blocks taken together, and its mean and
      median over those of the program named "floor".
  summarize.py gbench CURRENT_JSON [BASELINE_JSON]
      The median (± stddev) of each benchmark, beside the baseline's.
"""
import json
import statistics
import sys


def milliseconds(seconds):
    return f"{seconds * 1e3:.2f} ms"


def print_table(header, rows):
    widths = [max(len(str(cells[i])) for cells in [header] + rows) for i in range(len(header))]
    for cells in [header] + rows:
        print("  " + "  ".join(str(cell).ljust(width) for cell, width in zip(cells, widths)).rstrip())


def hyperfine_results(path):
    with open(path) as source:
        return json.load(source)["results"]


def runs(path):
    cells, rows, columns = {}, [], []
    for result in hyperfine_results(path):
        row, _, column = result["command"].partition("|")
        if row not in rows:
            rows.append(row)
        if column not in columns:
            columns.append(column)
        cells[row, column] = result
    header = [""] + columns + ([f"{columns[0]} / {columns[1]}"] if len(columns) == 2 else [])
    table = []
    for row in rows:
        line = [row]
        for column in columns:
            result = cells.get((row, column))
            line.append(f"{milliseconds(result['mean'])} ± {result['stddev'] * 1e3:.2f}" if result else "-")
        if len(columns) == 2 and all((row, c) in cells for c in columns):
            line.append(f"{cells[row, columns[0]]['mean'] / cells[row, columns[1]]['mean']:.2f}")
        table.append(line)
    print_table(header, table)


def floor(path):
    times, block_medians = {}, {}
    for result in hyperfine_results(path):
        program = result["command"].partition("#")[0]
        times.setdefault(program, []).extend(result["times"])
        block_medians.setdefault(program, []).append(result["median"])
    base = times["floor"]
    table = []
    for program, values in times.items():
        mean, median = statistics.mean(values), statistics.median(values)
        ratios = [m / f for m, f in zip(block_medians[program], block_medians["floor"])]
        table.append([program, len(values), milliseconds(mean), milliseconds(median),
                      f"{mean / statistics.mean(base):.3f}", f"{median / statistics.median(base):.3f}",
                      f"{min(ratios):.2f} to {max(ratios):.2f}"])
    print_table(["program", "runs", "mean", "median", "mean / floor", "median / floor",
                 "block medians / floor"], table)


def benchmark_medians(path):
    with open(path) as source:
        entries = json.load(source)["benchmarks"]
    found = {}
    for entry in entries:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") in ("median", "stddev"):
            found.setdefault(entry["run_name"], {})[entry["aggregate_name"]] = entry
    return found


def describe(aggregates):
    if not aggregates:
        return "-"
    median, stddev = aggregates["median"], aggregates.get("stddev")
    spread = f" ± {stddev['real_time']:.1f}" if stddev else ""
    return f"{median['real_time']:.1f}{spread} {median['time_unit']}"


def gbench(current_path, baseline_path=None):
    current = benchmark_medians(current_path)
    baseline = benchmark_medians(baseline_path) if baseline_path else None
    header = ["benchmark (median ± stddev)", "current"] + (["baseline", "current / baseline"] if baseline else [])
    table = []
    for name, aggregates in current.items():
        line = [name, describe(aggregates)]
        if baseline is not None:
            old = baseline.get(name)
            line.append(describe(old))
            line.append(f"{aggregates['median']['real_time'] / old['median']['real_time']:.2f}" if old else "-")
        table.append(line)
    print_table(header, table)


def main():
    commands = {"runs": runs, "floor": floor, "gbench": gbench}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
