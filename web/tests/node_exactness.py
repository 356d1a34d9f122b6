#!/usr/bin/env python3
"""The WebAssembly build against the native one: `node web-cli.cjs`, which
runs the WebAssembly core over a file's bytes, and `velmorn` run on every
encoder fixture, fuzzer seed and example, the differential inputs and the
bad files of bad_inputs.py, and must agree on the exit status, standard
output, standard error and rnz bytes of every run.

Usage: node_exactness.py --native VELMORN --node NODE --cli WEB-CLI.CJS --repository TOP

The comparison of the runs is tests/differential/compare.py.
"""
import argparse
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from bad_inputs import bad_files  # noqa: E402

# The differential inputs, spread evenly over all of their cases; the
# native core meets all 3,000 in the differential test itself.
DIFFERENTIAL_COUNT = 60


def input_folders(repository, work):
    """Every input folder or file to compare on."""
    extra = work / "bad"
    extra.mkdir()
    for name, data in bad_files((repository / "examples" / "sunrise.bmp").read_bytes()).items():
        (extra / name).write_bytes(data)
    paths = [extra, repository / "fuzz" / "seeds"]
    paths += sorted((repository / "tests" / "fixtures").glob("*.bmp"))
    paths += sorted((repository / "examples").glob("*.bmp"))
    generated = work / "differential"
    subprocess.run([sys.executable, str(repository / "tests" / "differential" / "make_inputs.py"), str(generated),
                    "--count", str(DIFFERENTIAL_COUNT)], check=True, stdout=subprocess.DEVNULL)
    paths.append(generated)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--repository", required=True, type=Path)
    args = parser.parse_args()
    reference = [args.native]
    candidate = [args.node, args.cli]
    with tempfile.TemporaryDirectory(prefix="velmorn-web-inputs-") as work:
        paths = input_folders(args.repository, Path(work))
        compare = args.repository / "tests" / "differential" / "compare.py"
        failed = subprocess.run([sys.executable, str(compare), "--reference", shlex.join(reference),
                                  "--candidate", shlex.join(candidate)] + [str(p) for p in paths]).returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
