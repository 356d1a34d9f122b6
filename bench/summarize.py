#!/usr/bin/env python3
"""Turns the JSON of hyperfine and Google Benchmark into the tables that
run_bench.sh prints.

  summarize.py runs HYPERFINE_JSON
      Commands named "ROW|COLUMN": one table row per ROW, one column per
      COLUMN (in order of appearance), each cell the mean ± σ; with two
      columns, also the ratio of their means.
  summarize.py floor [--limit RATIO] HYPERFINE_JSON [TARGET]
      Commands named "PROGRAM#BLOCK", the programs alternating in blocks:
      each program's runs of all blocks taken together, and its mean and
      median over those of the program named "floor" and, where there is
      one, of the program named "atomic floor"; and the ratio of each
      block's median to that block's median of the atomic floor (the floor
      where there is no atomic floor), their median and range. The median
      of the blocks' own ratios is what a target or a limit holds: a slow
      phase of the machine falls on every program of a block alike and
      cancels out of that block's ratio. With TARGET, whether each other
      program's ratio is at most that; with --limit, exits 1 when one is
      more than RATIO.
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


FLOORS = ("floor", "atomic floor")


def floor(*arguments):
    arguments = list(arguments)
    limit = None
    if arguments[:1] == ["--limit"]:
        limit = float(arguments[1])
        arguments = arguments[2:]
    if not 1 <= len(arguments) <= 2:
        sys.exit(__doc__)
    path, target = arguments[0], (arguments[1] if len(arguments) == 2 else None)
    times, block_medians = {}, {}
    for result in hyperfine_results(path):
        program = result["command"].partition("#")[0]
        times.setdefault(program, []).extend(result["times"])
        block_medians.setdefault(program, []).append(result["median"])
    if "floor" not in times:
        sys.exit("summarize: no runs of the program named floor")
    references = [name for name in FLOORS if name in times]
    # What a target or a limit is held to: the atomic floor, which writes
    # its page image whole as velmorn does, where it was run.
    held_to = references[-1]
    header = ["program", "runs", "mean", "median"]
    for name in references:
        header += [f"mean / {name}", f"median / {name}"]
    header.append(f"blocks / {held_to}: median (range)")
    table, block_ratio = [], {}
    for program, values in times.items():
        line = [program, len(values), milliseconds(statistics.mean(values)), milliseconds(statistics.median(values))]
        for name in references:
            line += [f"{statistics.mean(values) / statistics.mean(times[name]):.3f}",
                     f"{statistics.median(values) / statistics.median(times[name]):.3f}"]
        ratios = [m / f for m, f in zip(block_medians[program], block_medians[held_to])]
        block_ratio[program] = statistics.median(ratios)
        line.append(f"{block_ratio[program]:.3f} ({min(ratios):.2f} to {max(ratios):.2f})")
        table.append(line)
    print_table(header, table)
    measured = [program for program in times if program not in FLOORS]
    if target is not None:
        goal = float(target)
        for program in measured:
            verdict = "met" if block_ratio[program] <= goal else "NOT met"
            print(f"  target: {program} / {held_to} at most {goal:.2f}, the median of the blocks: "
                  f"{block_ratio[program]:.3f} {verdict}")
    if limit is not None:
        too_slow = [f"{program} {block_ratio[program]:.3f}" for program in measured if block_ratio[program] > limit]
        if too_slow:
            print(f"  slower than {limit:.2f} x the {held_to}: {', '.join(too_slow)}")
            sys.exit(1)
        print(f"  every program within {limit:.2f} x the {held_to}")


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
