#!/usr/bin/python3
"""summarize.py gbench --limit and floor --limit, the verdicts of CI's
speed checks, on rounds and runs written by hand. Standard library only."""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SUMMARIZE = Path(__file__).resolve().parent / "summarize.py"


def round_json(folder, name, medians, unit="us"):
    """One round as Google Benchmark writes it: each benchmark's median,
    beside a mean that must not be taken for it."""
    path = Path(folder) / f"{name}.json"
    entries = []
    for benchmark, median in medians.items():
        for aggregate, value in (("mean", median * 3), ("median", median)):
            entries.append({"run_name": benchmark, "run_type": "aggregate", "aggregate_name": aggregate,
                            "real_time": value, "time_unit": unit})
    path.write_text(json.dumps({"benchmarks": entries}))
    return str(path)


def verdict(current_rounds, baseline_rounds, limit="1.3", units=("us", "us")):
    """summarize.py's exit status and output for rounds of {benchmark: median}."""
    with tempfile.TemporaryDirectory() as folder:
        current = [round_json(folder, f"current-{i}", r, units[0]) for i, r in enumerate(current_rounds)]
        baseline = [round_json(folder, f"baseline-{i}", r, units[1]) for i, r in enumerate(baseline_rounds)]
        done = subprocess.run([sys.executable, str(SUMMARIZE), "gbench", "--limit", limit, *current, "--", *baseline],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class SpeedLimit(unittest.TestCase):
    def test_the_median_of_the_rounds_ratios_is_held_to_the_limit(self):
        cases = [
            # name, the build's rounds, the baseline's, exit status, named as too slow
            ("equal", [{"a": 10.0}], [{"a": 10.0}], 0, None),
            ("at the limit", [{"a": 13.0}], [{"a": 10.0}], 0, None),
            ("just above it", [{"a": 13.1}], [{"a": 10.0}], 1, "a 1.31"),
            # Ratios 2.5, 1 and 1: one round slow for the build alone.
            ("a round slow for one build", [{"a": 25.0}, {"a": 10.0}, {"a": 10.0}],
             [{"a": 10.0}, {"a": 10.0}, {"a": 10.0}], 0, None),
            # Ratios 1.5, 1.3 and about 1.53: a slowdown of half seen
            # through slow phases, which the lowest rounds (13 against 10)
            # would take for 1.3.
            ("a slowdown in slow phases", [{"a": 21.0}, {"a": 13.0}, {"a": 26.0}],
             [{"a": 14.0}, {"a": 10.0}, {"a": 17.0}], 1, "a 1.50"),
            # Ratios about 0.96, 0.60 and 0.96: a baseline without one fast
            # round is not taken for a slow one.
            ("a baseline never fast", [{"a": 13.6}, {"a": 8.0}, {"a": 13.0}],
             [{"a": 14.2}, {"a": 13.4}, {"a": 13.6}], 0, None),
            # Only the slow one of two benchmarks is named.
            ("one of two", [{"a": 10.0, "b": 16.0}], [{"a": 10.0, "b": 10.0}], 1, "b 1.60"),
            # A benchmark the baseline lacks has nothing to be held to.
            ("new benchmark", [{"a": 10.0, "new": 99.0}], [{"a": 10.0}], 0, None),
        ]
        for name, current, baseline, status, named in cases:
            with self.subTest(name):
                code, output = verdict(current, baseline)
                self.assertEqual(code, status, output)
                if named is None:
                    self.assertIn("every benchmark within 1.30 x the baseline", output)
                else:
                    self.assertIn(f"slower than 1.30 x the baseline: {named}\n", output)

    def test_rounds_that_do_not_pair_are_refused(self):
        refusals = [
            ("units", [{"a": 10.0}], [{"a": 10.0}], ("us", "ns"), "timed in us here and in ns in the baseline"),
            ("rounds", [{"a": 10.0}, {"a": 10.0}], [{"a": 10.0}], ("us", "us"), "has 2 rounds here and 1 in the baseline"),
        ]
        for name, current, baseline, units, message in refusals:
            with self.subTest(name):
                code, output = verdict(current, baseline, units=units)
                self.assertNotEqual(code, 0)
                self.assertIn(message, output)


def floor_verdict(blocks, limit="1.15"):
    """summarize.py floor --limit's exit status and output for blocks of
    {program: [times in seconds]}, the programs taking turns in each."""
    results = []
    for number, block in enumerate(blocks, start=1):
        for program, times in block.items():
            ordered = sorted(times)
            results.append({"command": f"{program}#{number}", "times": times,
                            "median": ordered[len(ordered) // 2], "mean": sum(times) / len(times)})
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "runs.json"
        path.write_text(json.dumps({"results": results}))
        done = subprocess.run([sys.executable, str(SUMMARIZE), "floor", "--limit", limit, str(path)],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class WholeRunLimit(unittest.TestCase):
    def test_the_median_of_the_blocks_ratios_is_held_to_the_atomic_floor(self):
        ms = 1e-3

        def block(atomic, velmorn, floor=None, runs=3):
            programs = {"atomic floor": [atomic * ms] * runs, "velmorn": [velmorn * ms] * runs}
            programs["floor"] = [(floor if floor is not None else atomic * 0.9) * ms] * runs
            return programs

        cases = [
            # name, blocks, exit status, named as too slow
            ("at the limit", [block(1.0, 1.15)] * 3, 0, None),
            ("just above it", [block(1.0, 1.16)] * 3, 1, "velmorn 1.160"),
            # 1.3 times the plain floor, 1.08 times the atomic one: the
            # atomic floor, which renames its page image as velmorn does,
            # is the one held to.
            ("held to the atomic floor", [block(1.0, 1.08, floor=0.83)] * 3, 0, None),
            # A block slow for velmorn alone is one of five; the median of
            # the blocks passes over it.
            ("a block slow for one program", [block(1.0, 3.0)] + [block(1.0, 1.05)] * 4, 0, None),
            # A slow phase of the machine that falls on a whole block, both
            # programs three times as slow, leaves that block's ratio as it
            # is: the runs of all blocks put together would not.
            ("a slow phase over whole blocks", [block(3.0, 3.3)] * 2 + [block(1.0, 1.1)] * 3, 0, None),
            # Slow in every block, as a slower build is.
            ("slow throughout", [block(1.0, 1.3)] * 5, 1, "velmorn 1.300"),
            # Without an atomic floor the plain one is held to.
            ("no atomic floor", [{"floor": [1.0 * ms] * 3, "velmorn": [1.2 * ms] * 3}] * 3, 1, "velmorn 1.200"),
        ]
        for name, blocks, status, named in cases:
            with self.subTest(name):
                code, output = floor_verdict(blocks)
                self.assertEqual(code, status, output)
                if named is None:
                    self.assertIn("every program within 1.15 x the atomic floor", output)
                else:
                    self.assertIn("slower than 1.15 x the ", output)
                    self.assertIn(named, output)


if __name__ == "__main__":
    unittest.main()
