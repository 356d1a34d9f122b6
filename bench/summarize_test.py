#!/usr/bin/python3
"""summarize.py gbench --limit, the verdict of CI's speed check, on rounds
written by hand. Standard library only."""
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
    def test_each_builds_lowest_round_is_compared(self):
        cases = [
            # name, current rounds, baseline rounds, exit status, named as too slow
            ("equal", [{"a": 10.0}], [{"a": 10.0}], 0, None),
            ("at the limit", [{"a": 13.0}], [{"a": 10.0}], 0, None),
            ("just above it", [{"a": 13.1}], [{"a": 10.0}], 1, "a 1.31"),
            # A slow round of either build does not count: 10 against 10.
            ("a slow round of the build", [{"a": 25.0}, {"a": 10.0}], [{"a": 10.0}, {"a": 10.0}], 0, None),
            ("a slow round of the baseline", [{"a": 14.0}, {"a": 14.0}], [{"a": 30.0}, {"a": 10.0}], 1, "a 1.40"),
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

    def test_times_in_different_units_are_refused(self):
        code, output = verdict([{"a": 10.0}], [{"a": 10.0}], units=("us", "ns"))
        self.assertNotEqual(code, 0)
        self.assertIn("timed in us here and in ns in the baseline", output)


if __name__ == "__main__":
    unittest.main()
