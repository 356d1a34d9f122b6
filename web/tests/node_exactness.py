#!/usr/bin/env python3
"""The WebAssembly build against the native one: `node web-cli.js` and
`velmorn` run on every encoder fixture, fuzzer seed and example, the
differential inputs and the bad files of bad_inputs.py, and must agree on the exit
status, standard output, standard error and rnz bytes of every run.

Usage: node_exactness.py --native VELMORN --node NODE --cli WEB-CLI.JS --repository TOP

The comparison of the runs is tests/differential/compare.py. The command
line around a run (no arguments, --help, --version, paths that cannot be
opened or created, the rnz path naming the bitmap) is compared here.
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


# ------------------------------------------------- the command line around a run

# Arguments in a folder holding pic.bmp, link.bmp (a symbolic link to it)
# and an empty folder/.
COMMAND_LINES = [
    [],
    ["--help"],
    ["--version"],
    ["--help", "out.rnz"],
    ["--version", "out.rnz"],
    ["missing.bmp", "out.rnz"],
    ["folder", "out.rnz"],
    ["pic.bmp", "pic.bmp"],
    ["pic.bmp", "link.bmp"],
    ["pic.bmp", "folder/missing/out.rnz"],
    ["pic.bmp", "folder"],
    ["pic.bmp", "out.rnz", "ignored"],
    ["pic.bmp", "/dev/null"],
    ["pic.bmp", "-"],
    ["pic.bmp", "./-"],
    # Offset 0 of a process's own memory is never mapped: a real read error.
    ["/proc/self/mem", "out.rnz"],
]


def run_in_folder(command, arguments, picture):
    """(status, stdout, stderr, files left) of one run in a fresh folder."""
    with tempfile.TemporaryDirectory(prefix="velmorn-web-cli-") as folder:
        top = Path(folder)
        (top / "pic.bmp").write_bytes(picture)
        (top / "link.bmp").symlink_to("pic.bmp")
        (top / "folder").mkdir()
        done = subprocess.run(command + arguments, cwd=top, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        files = {str(p.relative_to(top)): p.read_bytes() for p in sorted(top.rglob("*")) if p.is_file()}
        return done.returncode, done.stdout, done.stderr, files


def compare_command_lines(reference, candidate, picture):
    differing = [arguments for arguments in COMMAND_LINES
                 if run_in_folder(reference, arguments, picture) != run_in_folder(candidate, arguments, picture)]
    for arguments in differing:
        print(f"command line {shlex.join(arguments) or '(none)'}: the runs differ")
    print(f"command lines: {len(COMMAND_LINES)} argument lists, {len(differing)} differences")
    return len(differing)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--repository", required=True, type=Path)
    args = parser.parse_args()
    reference = [args.native]
    candidate = [args.node, args.cli]
    picture = (args.repository / "examples" / "sunrise.bmp").read_bytes()
    failed = compare_command_lines(reference, candidate, picture) > 0
    with tempfile.TemporaryDirectory(prefix="velmorn-web-inputs-") as work:
        paths = input_folders(args.repository, Path(work))
        compare = args.repository / "tests" / "differential" / "compare.py"
        failed |= subprocess.run([sys.executable, str(compare), "--reference", shlex.join(reference),
                                  "--candidate", shlex.join(candidate)] + [str(p) for p in paths]).returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
