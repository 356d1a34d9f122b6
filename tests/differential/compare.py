#!/usr/bin/env python3
"""Runs two converter commands on the same inputs and compares everything
they produce: exit status, standard output, standard error and the rnz file.

Usage: compare.py --reference "CMD ..." --candidate "CMD ..."
                  [--reference-rewrite OLD NEW]... [--candidate-extra-line REGEX]...
                  [--reference-dropped-line-beside TRIGGER REGEX]...
                  [--candidate-crop-line TEMPLATE]...
                  [--failed-run-empty-rnz-as-none] PATH...

Each PATH is an input file or a folder of them (every file in it, sorted,
subfolders included). Each command is split like a shell word list and run
twice per input: as `CMD... BMP RNZ`, with RNZ a fresh path in a folder of
its own, and as `CMD... BMP`. Before comparing, each side's RNZ path in its
output is replaced by the same token, so that the two folder names do not
count as a difference. Each --reference-rewrite replaces every OLD in
the reference's standard error with NEW before comparing, for a change of
wording that is meant; everything else in that stream is still compared.
In NEW, <bmp-path> stands for the input's path as the commands were given
it, for lines that come to name their file.
Each --candidate-extra-line drops every line of the candidate's standard
error that the regular expression REGEX matches as a whole, for lines the
candidate is meant to add; the reference's lines are never dropped by it.
Each --reference-dropped-line-beside drops every line of the reference's
standard error (after the rewrites) that REGEX matches as a whole, but only
where another of its lines matches TRIGGER as a whole, for lines the
candidate is meant to leave out in that company alone.
Each --candidate-crop-line drops the line of the candidate's standard
error that is TEMPLATE exactly, with <bmp-path> the input's path and
{width} and {height} the picture's width and height as the first line of
the reference's standard output gives them ("Image size W*H pixels"), but
only where that line gives a picture larger than the window: both
positive, and wider than 102 or taller than 64. A note of the crop is
so allowed on a larger picture alone, and with its own numbers.
--failed-run-empty-rnz-as-none takes a reference's rnz file of 0 bytes as
no file when both runs exited with a status above 0, for a candidate that
removes what a failed run created; on any other run an empty file and no
file still differ.

Prints a description of the first few differences and the summary line
"differential: N inputs, D differences", where D counts every stream of
every run that differs. Exits 1 when D > 0 or when there are no inputs,
2 when a command cannot be started.
"""
import argparse
import multiprocessing
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

RNZ_TOKEN = b"<rnz-path>"
STREAMS = ("exit status", "stdout", "stderr", "rnz")
RUNS = (("with rnz path", True), ("without rnz path", False))


class CannotStart(Exception):
    pass


class Allowances:
    """The intended changes that a comparison allows: rewrites of the
    reference's stderr, extra lines in the candidate's, and a failed run's
    empty reference rnz taken as none."""

    def __init__(self, rewrites, extra_lines, failed_empty_rnz_as_none, dropped_beside=(), crop_lines=()):
        self.rewrites = rewrites
        self.extra_lines = extra_lines
        self.dropped_beside = dropped_beside
        self.crop_lines = crop_lines
        self.failed_empty_rnz_as_none = failed_empty_rnz_as_none


def run_once(command, bmp, with_rnz, timeout):
    """One run in a fresh temporary folder: a dict of stream -> value."""
    with tempfile.TemporaryDirectory(prefix="velmorn-diff-") as folder:
        rnz = os.path.join(folder, "out.rnz")
        argv = command + [bmp] + ([rnz] if with_rnz else [])
        try:
            done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
            status = str(done.returncode)
            stdout, stderr = done.stdout, done.stderr
        except subprocess.TimeoutExpired as expired:
            status = f"timed out after {timeout} s"
            stdout, stderr = expired.stdout or b"", expired.stderr or b""
        except OSError as error:
            raise CannotStart(f"cannot run {shlex.join(command)}: {error}") from error
        page = None
        if with_rnz and os.path.lexists(rnz):
            page = Path(rnz).read_bytes() if os.path.isfile(rnz) else b"<not a regular file>"
        token = rnz.encode()
        return {"exit status": status,
                "stdout": stdout.replace(token, RNZ_TOKEN),
                "stderr": stderr.replace(token, RNZ_TOKEN),
                "rnz": page}


def excerpt(data, at):
    """The bytes around offset `at`, printable."""
    start = max(at - 20, 0)
    text = repr(data[start:at + 20])
    return text if len(text) <= 70 else text[:67] + "..."


def describe(stream, reference, candidate):
    """None when the two values agree, else a line saying how they differ."""
    if reference == candidate:
        return None
    if stream == "exit status":
        return f"exit status: reference {reference}, candidate {candidate}"
    if reference is None or candidate is None:
        def state(page):
            return "no file" if page is None else f"{len(page)} bytes"
        return f"rnz: reference {state(reference)}, candidate {state(candidate)}"
    at = next((i for i, (a, b) in enumerate(zip(reference, candidate)) if a != b),
              min(len(reference), len(candidate)))
    line = f"{stream}: first difference at byte {at} (reference {len(reference)} bytes, " \
           f"candidate {len(candidate)} bytes)"
    if stream == "rnz":
        def byte(data):
            return f"0x{data[at]:02x}" if at < len(data) else "end"
        return f"{line}: reference {byte(reference)}, candidate {byte(candidate)}"
    return f"{line}\n      reference {excerpt(reference, at)}\n      candidate {excerpt(candidate, at)}"


BMP_TOKEN = b"<bmp-path>"


def rewritten(text, rewrites, bmp):
    """`text` with each (old, new) pair of `rewrites` applied in turn, the
    input's path `bmp` in place of <bmp-path> in each new text."""
    for old, new in rewrites:
        text = text.replace(old, new.replace(BMP_TOKEN, bmp.encode()))
    return text


def without_extra_lines(text, patterns):
    """`text` without the lines that one of `patterns` matches as a whole."""
    if not patterns:
        return text
    lines = text.splitlines(keepends=True)
    return b"".join(line for line in lines
                    if not any(pattern.fullmatch(line.rstrip(b"\n")) for pattern in patterns))


def without_lines_beside(text, pairs):
    """`text` without the lines that a pattern of `pairs` matches as a
    whole, where another line matches that pair's trigger as a whole."""
    lines = text.splitlines(keepends=True)
    for trigger, pattern in pairs:
        bare = [line.rstrip(b"\n") for line in lines]
        if not any(trigger.fullmatch(line) for line in bare):
            continue
        lines = [line for line, plain in zip(lines, bare) if trigger.fullmatch(plain) or not pattern.fullmatch(plain)]
    return b"".join(lines)


PICTURE_SIZE = re.compile(rb"Image size (-?[0-9]+)\*(-?[0-9]+) pixels")
WINDOW_COLUMNS, WINDOW_ROWS = 102, 64


def larger_than_the_window(stdout):
    """The width and height that the first line of `stdout` gives, when
    they are a picture larger than the window; else None."""
    found = PICTURE_SIZE.match(stdout)
    if not found:
        return None
    width, height = int(found.group(1)), int(found.group(2))
    if width <= 0 or height <= 0 or (width <= WINDOW_COLUMNS and height <= WINDOW_ROWS):
        return None
    return width, height


def without_crop_lines(text, templates, reference_stdout, bmp):
    """`text` without the lines that are one of `templates` exactly, filled
    with the input's path and the picture's size from the reference's first
    line of standard output, where that is a picture larger than the
    window."""
    size = larger_than_the_window(reference_stdout) if templates else None
    if size is None:
        return text
    allowed = {template.replace(BMP_TOKEN, bmp.encode()).replace(b"{width}", b"%d" % size[0])
               .replace(b"{height}", b"%d" % size[1]) for template in templates}
    return b"".join(line for line in text.splitlines(keepends=True) if line.rstrip(b"\n") not in allowed)


def exited_with_failure(status):
    """Whether a run ended by exiting with a status above 0 (not by a
    signal or a timeout)."""
    return status.isdigit() and status != "0"


def compare_input(job):
    """All differences of one input, as (run, stream, description) tuples."""
    bmp, reference, candidate, options, timeout = job
    differences = []
    for run_name, with_rnz in RUNS:
        expected = run_once(reference, bmp, with_rnz, timeout)
        expected["stderr"] = without_lines_beside(rewritten(expected["stderr"], options.rewrites, bmp),
                                                  options.dropped_beside)
        actual = run_once(candidate, bmp, with_rnz, timeout)
        actual["stderr"] = without_crop_lines(without_extra_lines(actual["stderr"], options.extra_lines),
                                              options.crop_lines, expected["stdout"], bmp)
        if (options.failed_empty_rnz_as_none and expected["rnz"] == b"" and actual["rnz"] is None
                and exited_with_failure(expected["exit status"]) and exited_with_failure(actual["exit status"])):
            expected["rnz"] = None
        for stream in STREAMS:
            if not with_rnz and stream == "rnz":
                continue
            description = describe(stream, expected[stream], actual[stream])
            if description is not None:
                differences.append((run_name, stream, description))
    return bmp, differences


def collect_inputs(paths):
    inputs = []
    for path in paths:
        if path.is_dir():
            inputs += sorted(str(p.resolve()) for p in path.rglob("*") if p.is_file())
        elif path.exists():
            inputs.append(str(path.resolve()))
        else:
            sys.exit(f"compare: {path}: no such file or folder")
    return list(dict.fromkeys(inputs))


def worker_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True, help="command of the reference converter")
    parser.add_argument("--candidate", required=True, help="command of the converter under test")
    parser.add_argument("--reference-rewrite", nargs=2, action="append", default=[], metavar=("OLD", "NEW"),
                        help="replace OLD with NEW in the reference's standard error before comparing "
                             "(repeatable, applied in order); <bmp-path> in NEW is the input's path")
    parser.add_argument("--candidate-extra-line", action="append", default=[], metavar="REGEX",
                        help="drop every line of the candidate's standard error that REGEX matches as a whole "
                             "before comparing (repeatable)")
    parser.add_argument("--reference-dropped-line-beside", nargs=2, action="append", default=[],
                        metavar=("TRIGGER", "REGEX"),
                        help="drop every line of the reference's standard error that REGEX matches as a whole, "
                             "where another line matches TRIGGER as a whole (repeatable)")
    parser.add_argument("--candidate-crop-line", action="append", default=[], metavar="TEMPLATE",
                        help="drop the line of the candidate's standard error that is TEMPLATE, with <bmp-path>, "
                             "{width} and {height} filled in, where the reference's first line gives a picture "
                             "larger than 102x64 (repeatable)")
    parser.add_argument("--failed-run-empty-rnz-as-none", action="store_true",
                        help="when both runs exited with a status above 0, take a reference rnz of 0 bytes as "
                             "no file")
    parser.add_argument("--show", type=int, default=5, help="differences to describe (default 5)")
    parser.add_argument("--jobs", type=int, default=worker_count(), help="parallel inputs (default: cores)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per run (default 60)")
    parser.add_argument("paths", nargs="+", type=Path)
    args = parser.parse_args()
    reference, candidate = shlex.split(args.reference), shlex.split(args.candidate)
    if not reference or not candidate:
        parser.error("--reference and --candidate need a command")
    rewrites = [(old.encode(), new.encode()) for old, new in args.reference_rewrite]
    if any(not old for old, _ in rewrites):
        parser.error("--reference-rewrite needs a text to replace")
    try:
        extra_lines = [re.compile(pattern.encode()) for pattern in args.candidate_extra_line]
    except re.error as error:
        parser.error(f"--candidate-extra-line: {error}")
    try:
        dropped_beside = [(re.compile(trigger.encode()), re.compile(pattern.encode()))
                          for trigger, pattern in args.reference_dropped_line_beside]
    except re.error as error:
        parser.error(f"--reference-dropped-line-beside: {error}")
    crop_lines = [template.encode() for template in args.candidate_crop_line]
    options = Allowances(rewrites, extra_lines, args.failed_run_empty_rnz_as_none, dropped_beside, crop_lines)
    inputs = collect_inputs(args.paths)
    for old, new in args.reference_rewrite:
        print(f"reference stderr rewritten: {old!r} -> {new!r}")
    for pattern in args.candidate_extra_line:
        print(f"candidate stderr may add lines matching: {pattern!r}")
    for trigger, pattern in args.reference_dropped_line_beside:
        print(f"reference stderr lines matching {pattern!r} dropped beside one matching {trigger!r}")
    for template in args.candidate_crop_line:
        print(f"candidate stderr may add, for a picture larger than 102x64 only, the line {template!r}")
    if args.failed_run_empty_rnz_as_none:
        print("a reference rnz of 0 bytes counts as none when both runs failed")

    differences = 0
    by_stream = dict.fromkeys(STREAMS, 0)
    differing_inputs = 0
    jobs = [(bmp, reference, candidate, options, args.timeout) for bmp in inputs]
    try:
        with multiprocessing.Pool(max(args.jobs, 1)) as pool:
            for bmp, found in pool.imap(compare_input, jobs, chunksize=4):
                if found and differing_inputs < args.show:
                    print(f"  {bmp}")
                    for run_name, _, description in found:
                        print(f"    {run_name}, {description}")
                differing_inputs += bool(found)
                differences += len(found)
                for _, stream, _ in found:
                    by_stream[stream] += 1
    except CannotStart as error:
        print(f"compare: {error}", file=sys.stderr)
        return 2

    if differing_inputs > args.show:
        print(f"  ... and {differing_inputs - args.show} more inputs with differences")
    print(f"differential: {len(inputs)} inputs, {differences} differences")
    if differences:
        streams = ", ".join(f"{name} {count}" for name, count in by_stream.items() if count)
        print(f"  in {differing_inputs} inputs; by stream: {streams}")
    if not inputs:
        print("compare: no inputs were found in the paths given", file=sys.stderr)
        return 1
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
