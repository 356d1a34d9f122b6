#!/usr/bin/env python3
"""Turns the JSON of hyperfine and Google Benchmark into the tables that
run_bench.sh prints.

  summarize.py runs HYPERFINE_JSON
      Commands named "ROW|COLUMN": one table row per ROW, one column per
      COLUMN (in order of appearance), each cell the mean ± σ; with two
      columns, also the ratio of their means.
  summarize.py floor HYPERFINE_JSON [TARGET]
      Commands named "PROGRAM#BLOCK", the programs alternating in blocks:
      each program's runs of all blocks taken together, and its mean and
      median over those of the program named "floor"; with TARGET, whether
      the other program's ratios are at most that.
  summarize.py gbench [--limit RATIO] CURRENT_JSON... [-- BASELINE_JSON...]
      One JSON per round, the baseline's rounds in the same order as the
      build's, round k of each run in the same minutes. For each
      benchmark, the median of every round; the lowest of them is
      reported beside the baseline's, and whether it meets its target.
      The ratio of the two builds is the median of the rounds' own
      ratios, round k against round k: a slow phase of the machine falls
      on both runs of a round alike, so it cancels out of that round's
      ratio, and the median passes over a round it fell on unevenly.
      With --limit, exits 1 when any benchmark's ratio is above RATIO.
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


def floor(path, target=None):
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
    if target is not None:
        limit = float(target)
        for program, values in times.items():
            if program == "floor":
                continue
            ratios = {"mean": statistics.mean(values) / statistics.mean(base),
                      "median": statistics.median(values) / statistics.median(base)}
            verdicts = ", ".join(f"{name} {ratio:.3f} {'met' if ratio <= limit else 'NOT met'}"
                                 for name, ratio in ratios.items())
            print(f"  target: {program} / floor at most {limit:.2f}: {verdicts}")


def round_medians(paths):
    """Benchmark name -> its median real time in each round, and the unit."""
    medians, units = {}, {}
    for path in paths:
        with open(path) as source:
            entries = json.load(source)["benchmarks"]
        for entry in entries:
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
                medians.setdefault(entry["run_name"], []).append(entry["real_time"])
                units[entry["run_name"]] = entry["time_unit"]
    return medians, units


# The rewrite's targets for the full-window benchmarks, in microseconds.
TARGETS_US = {"full_24_bit_window": 16.0, "full_32_bit_window": 16.0, "full_8_bit_window": 12.0}


def describe(rounds, unit):
    return f"{min(rounds):.1f} {unit} ({', '.join(f'{r:.1f}' for r in rounds)})"


def gbench(*arguments):
    paths = list(arguments)
    limit = None
    if paths[:1] == ["--limit"]:
        limit = float(paths[1])
        paths = paths[2:]
    split = paths.index("--") if "--" in paths else len(paths)
    current, units = round_medians(paths[:split])
    baseline, base_units = round_medians(paths[split + 1:]) if split < len(paths) else (None, {})
    header = ["benchmark", "current: lowest round (each round)"]
    if baseline is not None:
        header += ["baseline: lowest round (each round)", "current / baseline: median of the rounds (range)"]
    header.append("target")
    table, too_slow = [], []
    for name, rounds in current.items():
        line = [name, describe(rounds, units[name])]
        if baseline is not None:
            old = baseline.get(name)
            if old and base_units[name] != units[name]:
                sys.exit(f"summarize: {name} is timed in {units[name]} here and in {base_units[name]} in the baseline")
            if old and len(old) != len(rounds):
                sys.exit(f"summarize: {name} has {len(rounds)} rounds here and {len(old)} in the baseline")
            ratios = [r / o for r, o in zip(rounds, old)] if old else []
            ratio = statistics.median(ratios) if ratios else None
            line.append(describe(old, base_units[name]) if old else "-")
            line.append(f"{ratio:.2f} ({min(ratios):.2f} to {max(ratios):.2f})" if ratios else "-")
            if limit is not None and ratio is not None and ratio > limit:
                too_slow.append(f"{name} {ratio:.2f}")
        target = TARGETS_US.get(name)
        if target is None or units[name] != "us":
            line.append("-")
        else:
            line.append(f"at most {target:.0f} us: {'met' if min(rounds) <= target else 'NOT met'}")
        table.append(line)
    print_table(header, table)
    if limit is not None:
        if baseline is None:
            sys.exit("summarize: --limit needs the baseline's rounds after --")
        if too_slow:
            print(f"  slower than {limit:.2f} x the baseline: {', '.join(too_slow)}")
            sys.exit(1)
        print(f"  every benchmark within {limit:.2f} x the baseline")


def main():
    commands = {"runs": runs, "floor": floor, "gbench": gbench}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
