#!/usr/bin/env python3
"""Runs two converter commands on the same inputs and compares everything
they produce: exit status, standard output, standard error and the rnz file.

Usage: compare.py --reference "CMD ..." --candidate "CMD ..."
                  [--reference-rewrite OLD NEW]... [--reference-rewrite-where REGEX OLD NEW]...
                  [--reference-rewrite-either OLD NEW OTHER_NEW]...
                  [--candidate-extra-line REGEX]...
                  [--reference-dropped-line-beside TRIGGER REGEX]...
                  [--candidate-crop-line TEMPLATE]...
                  [--failed-run-empty-rnz-as-none]
                  [--reference-view-stderr-rewrite REGEX NEW]... PATH...

Each PATH is an input file or a folder of them (every file in it, sorted,
subfolders included). Each command is split like a shell word list and run
twice per input: as `CMD... BMP RNZ`, with RNZ a fresh path in a folder of
its own, and as `CMD... BMP`. Before comparing, each side's RNZ path in its
output is replaced by the same token, so that the two folder names do not
count as a difference. Each --reference-rewrite replaces every OLD in
the reference's standard error with NEW before comparing, for a change of
wording that is meant; everything else in that stream is still compared.
In NEW, <bmp-path> stands for the input's path as the commands were given
it, for lines that come to name their file. Each --reference-rewrite-where
does the same, after them, but only for an input where REGEX is found in
the reference's standard output: a change of wording for pictures of one
kind (a depth, say, as the output's facts give it).
Each --reference-rewrite-either, applied after them, replaces every OLD in
the reference's standard error with NEW or OTHER_NEW, for a change that
words one text in one of two ways as the input asks: the candidate's own
choices where the reference so rewritten can be the candidate's stream,
NEW at each OLD where it cannot.
Each --candidate-extra-line drops every line of the candidate's standard
error that the regular expression REGEX matches as a whole, for lines the
candidate is meant to add, but for as many of each line as the
reference's standard error holds too, which are none that it adds; the
reference's lines are never dropped by it.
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

Each --reference-view-stderr-rewrite replaces every line of a reference
viewer's standard error that REGEX matches as a whole with NEW, in which
\1 and the like are REGEX's groups, for a viewer's line that is meant to
change.

With --reference-view and --candidate-view, two viewer commands (such
as velmorn-view) are compared as well, over the page images the inputs
give: every distinct rnz file that the reference wrote, each viewed as a
PNG, as C text (a .h path) and in one more way of a few that take turns
(the file's planes, another scale or response, standard output), and
every input itself, which a viewer refuses as no page image. Each view
is run as `CMD... OPTION... RNZ OUT` with OUT a fresh path in a folder of
its own (or -), and its exit status, standard output, standard error and
the file written at OUT are compared; OUT's path is replaced by one
token in both streams.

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
OUTPUT_TOKEN = b"<output-path>"
STREAMS = ("exit status", "stdout", "stderr", "rnz")
VIEW_STREAMS = ("view exit status", "view stdout", "view stderr", "view output")
RUNS = (("with rnz path", True), ("without rnz path", False))
# How each page image is viewed: always as a PNG and as C text, and in one
# more of the other ways, taking turns. Each is (name, options, output
# name), "-" for standard output.
VIEWS_ALWAYS = (("png", (), "out.png"), ("c text", (), "page.h"))
VIEWS_IN_TURN = (("planes", ("--planes",), "out.png"),
                 ("scale 1, response 0.5", ("--scale", "1", "--response", "0.5"), "out.png"),
                 ("planes at scale 3 to standard output", ("--planes", "--scale", "3"), "-"),
                 ("response 2.2 at scale 2", ("--response", "2.2", "--scale", "2"), "out.png"))
# How an input, which is no page image, is viewed.
VIEW_OF_AN_INPUT = ("input as the rnz file", (), "out.png")


class CannotStart(Exception):
    pass


class Allowances:
    """The intended changes that a comparison allows: rewrites of the
    reference's stderr, extra lines in the candidate's, and a failed run's
    empty reference rnz taken as none."""

    def __init__(self, rewrites, extra_lines, failed_empty_rnz_as_none, dropped_beside=(), crop_lines=(),
                 rewrites_where=(), either_rewrites=(), view_stderr_rewrites=()):
        self.rewrites = rewrites
        self.rewrites_where = rewrites_where
        self.either_rewrites = either_rewrites
        self.view_stderr_rewrites = view_stderr_rewrites
        self.extra_lines = extra_lines
        self.dropped_beside = dropped_beside
        self.crop_lines = crop_lines
        self.failed_empty_rnz_as_none = failed_empty_rnz_as_none


def run_command(command, argv, timeout):
    """Runs argv (`command` and its arguments) with no standard input: its
    exit status, as text or how it timed out, and its two streams."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return str(done.returncode), done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        return f"timed out after {timeout} s", expired.stdout or b"", expired.stderr or b""
    except OSError as error:
        raise CannotStart(f"cannot run {shlex.join(command)}: {error}") from error


def run_once(command, bmp, with_rnz, timeout):
    """One run in a fresh temporary folder: a dict of stream -> value."""
    with tempfile.TemporaryDirectory(prefix="velmorn-diff-") as folder:
        rnz = os.path.join(folder, "out.rnz")
        argv = command + [bmp] + ([rnz] if with_rnz else [])
        status, stdout, stderr = run_command(command, argv, timeout)
        page = None
        if with_rnz and os.path.lexists(rnz):
            page = Path(rnz).read_bytes() if os.path.isfile(rnz) else b"<not a regular file>"
        token = rnz.encode()
        return {"exit status": status,
                "stdout": stdout.replace(token, RNZ_TOKEN),
                "stderr": stderr.replace(token, RNZ_TOKEN),
                "rnz": page}


def run_view(command, options, rnz, output_name, timeout):
    """One view of the page image at `rnz` in a fresh temporary folder: a
    dict of view stream -> value."""
    with tempfile.TemporaryDirectory(prefix="velmorn-diff-view-") as folder:
        output = "-" if output_name == "-" else os.path.join(folder, output_name)
        argv = command + list(options) + [rnz, output]
        status, stdout, stderr = run_command(command, argv, timeout)
        written = None
        if output != "-" and os.path.lexists(output):
            written = Path(output).read_bytes() if os.path.isfile(output) else b"<not a regular file>"
        if output != "-":
            token = output.encode()
            stdout, stderr = stdout.replace(token, OUTPUT_TOKEN), stderr.replace(token, OUTPUT_TOKEN)
        return {"view exit status": status, "view stdout": stdout, "view stderr": stderr, "view output": written}


def with_view_rewrites(text, rewrites):
    """`text` with each line that a REGEX of `rewrites` matches as a whole
    made its NEW."""
    if not rewrites:
        return text
    out = []
    for line in text.splitlines(keepends=True):
        bare, end = line.rstrip(b"\n"), line[len(line.rstrip(b"\n")):]
        for pattern, new in rewrites:
            found = pattern.fullmatch(bare)
            if found:
                bare = found.expand(new)
        out.append(bare + end)
    return b"".join(out)


def compare_view(job):
    """All differences of the views of one page image, as (run, stream,
    description) tuples."""
    rnz, views, reference, candidate, timeout, stderr_rewrites = job
    differences = []
    for name, options, output_name in views:
        expected = run_view(reference, options, rnz, output_name, timeout)
        expected["view stderr"] = with_view_rewrites(expected["view stderr"], stderr_rewrites)
        actual = run_view(candidate, options, rnz, output_name, timeout)
        for stream in VIEW_STREAMS:
            description = describe(stream, expected[stream], actual[stream])
            if description is not None:
                differences.append((f"view as {name}", stream, description))
    return rnz, differences


def excerpt(data, at):
    """The bytes around offset `at`, printable."""
    start = max(at - 20, 0)
    text = repr(data[start:at + 20])
    return text if len(text) <= 70 else text[:67] + "..."


def describe(stream, reference, candidate):
    """None when the two values agree, else a line saying how they differ."""
    if reference == candidate:
        return None
    if stream.endswith("exit status"):
        return f"{stream}: reference {reference}, candidate {candidate}"
    if reference is None or candidate is None:
        def state(page):
            return "no file" if page is None else f"{len(page)} bytes"
        return f"{stream}: reference {state(reference)}, candidate {state(candidate)}"
    at = next((i for i, (a, b) in enumerate(zip(reference, candidate)) if a != b),
              min(len(reference), len(candidate)))
    line = f"{stream}: first difference at byte {at} (reference {len(reference)} bytes, " \
           f"candidate {len(candidate)} bytes)"
    if stream in ("rnz", "view output"):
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


def with_either_rewrites(text, candidate, either, bmp):
    """`text` with each OLD of `either`, a list of (OLD, NEWS), made one of
    its NEWS, <bmp-path> in each the input's path: the ones that make it
    `candidate`, where some do, else the first at each OLD."""
    if not either:
        return text
    choices = {old: [new.replace(BMP_TOKEN, bmp.encode()) for new in news] for old, news in either}
    parts = re.split(b"(" + b"|".join(re.escape(old) for old in choices) + b")", text)
    literal = parts[0::2]
    olds = parts[1::2]
    pattern = re.escape(literal[0]) + b"".join(
        b"(?:" + b"|".join(re.escape(new) for new in choices[old]) + b")" + re.escape(rest)
        for old, rest in zip(olds, literal[1:]))
    if re.fullmatch(pattern, candidate, re.DOTALL):
        return candidate
    return literal[0] + b"".join(choices[old][0] + rest for old, rest in zip(olds, literal[1:]))


def without_extra_lines(text, patterns, reference):
    """`text` without the lines that one of `patterns` matches as a whole,
    but for as many of each as `reference` holds too: those are no lines
    the candidate adds."""
    if not patterns:
        return text
    kept_by_reference = {}
    for line in reference.splitlines():
        kept_by_reference[line] = kept_by_reference.get(line, 0) + 1
    out = []
    for line in text.splitlines(keepends=True):
        bare = line.rstrip(b"\n")
        if any(pattern.fullmatch(bare) for pattern in patterns):
            if kept_by_reference.get(bare, 0) == 0:
                continue
            kept_by_reference[bare] -= 1
        out.append(line)
    return b"".join(out)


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
    page = None
    for run_name, with_rnz in RUNS:
        expected = run_once(reference, bmp, with_rnz, timeout)
        rewrites = options.rewrites + [(old, new) for found, old, new in options.rewrites_where
                                       if found.search(expected["stdout"])]
        expected["stderr"] = without_lines_beside(rewritten(expected["stderr"], rewrites, bmp),
                                                  options.dropped_beside)
        actual = run_once(candidate, bmp, with_rnz, timeout)
        actual["stderr"] = without_crop_lines(without_extra_lines(actual["stderr"], options.extra_lines,
                                                                  expected["stderr"]),
                                              options.crop_lines, expected["stdout"], bmp)
        expected["stderr"] = with_either_rewrites(expected["stderr"], actual["stderr"], options.either_rewrites, bmp)
        if (options.failed_empty_rnz_as_none and expected["rnz"] == b"" and actual["rnz"] is None
                and exited_with_failure(expected["exit status"]) and exited_with_failure(actual["exit status"])):
            expected["rnz"] = None
        if with_rnz:
            page = expected["rnz"]
        for stream in STREAMS:
            if not with_rnz and stream == "rnz":
                continue
            description = describe(stream, expected[stream], actual[stream])
            if description is not None:
                differences.append((run_name, stream, description))
    return bmp, differences, page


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
    parser.add_argument("--reference-rewrite-where", nargs=3, action="append", default=[],
                        metavar=("REGEX", "OLD", "NEW"),
                        help="as --reference-rewrite, after those, for the inputs whose reference standard output "
                             "REGEX is found in (repeatable)")
    parser.add_argument("--reference-rewrite-either", nargs=3, action="append", default=[],
                        metavar=("OLD", "NEW", "OTHER_NEW"),
                        help="replace OLD in the reference's standard error with NEW or OTHER_NEW, the "
                             "candidate's where they can give it, after every --reference-rewrite (repeatable); "
                             "<bmp-path> in them is the input's path")
    parser.add_argument("--reference-view-stderr-rewrite", nargs=2, action="append", default=[],
                        metavar=("REGEX", "NEW"),
                        help="replace each line of the reference viewer's standard error that REGEX matches as a "
                             "whole with NEW, \\1 and the like its groups (repeatable)")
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
    parser.add_argument("--reference-view", metavar="CMD",
                        help="command of the reference viewer, to compare over the page images as well")
    parser.add_argument("--candidate-view", metavar="CMD", help="command of the viewer under test")
    parser.add_argument("--show", type=int, default=5, help="differences to describe (default 5)")
    parser.add_argument("--jobs", type=int, default=worker_count(), help="parallel inputs (default: cores)")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per run (default 60)")
    parser.add_argument("paths", nargs="+", type=Path)
    args = parser.parse_args()
    reference, candidate = shlex.split(args.reference), shlex.split(args.candidate)
    if not reference or not candidate:
        parser.error("--reference and --candidate need a command")
    if (args.reference_view is None) != (args.candidate_view is None):
        parser.error("--reference-view and --candidate-view go together")
    views = None
    if args.reference_view is not None:
        views = shlex.split(args.reference_view), shlex.split(args.candidate_view)
        if not all(views):
            parser.error("--reference-view and --candidate-view need a command")
    rewrites = [(old.encode(), new.encode()) for old, new in args.reference_rewrite]
    if any(not old for old, _ in rewrites):
        parser.error("--reference-rewrite needs a text to replace")
    try:
        rewrites_where = [(re.compile(found.encode(), re.MULTILINE), old.encode(), new.encode())
                          for found, old, new in args.reference_rewrite_where]
    except re.error as error:
        parser.error(f"--reference-rewrite-where: {error}")
    if any(not old for _, old, _ in rewrites_where):
        parser.error("--reference-rewrite-where needs a text to replace")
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
    if any(not texts[0] for texts in args.reference_rewrite_either):
        parser.error("--reference-rewrite-either needs a text to replace")
    either_rewrites = [(texts[0].encode(), [new.encode() for new in texts[1:]])
                       for texts in args.reference_rewrite_either]
    try:
        view_stderr_rewrites = [(re.compile(pattern.encode()), new.encode())
                                for pattern, new in args.reference_view_stderr_rewrite]
    except re.error as error:
        parser.error(f"--reference-view-stderr-rewrite: {error}")
    options = Allowances(rewrites, extra_lines, args.failed_run_empty_rnz_as_none, dropped_beside, crop_lines,
                         rewrites_where, either_rewrites, view_stderr_rewrites)
    inputs = collect_inputs(args.paths)
    for old, new in args.reference_rewrite:
        print(f"reference stderr rewritten: {old!r} -> {new!r}")
    for found, old, new in args.reference_rewrite_where:
        print(f"reference stderr rewritten where its stdout has {found!r}: {old!r} -> {new!r}")
    for texts in args.reference_rewrite_either:
        print(f"reference stderr rewritten: {texts[0]!r} -> one of {texts[1:]!r}")
    for pattern, new in args.reference_view_stderr_rewrite:
        print(f"reference viewer stderr lines rewritten: {pattern!r} -> {new!r}")
    for pattern in args.candidate_extra_line:
        print(f"candidate stderr may add lines matching: {pattern!r}")
    for trigger, pattern in args.reference_dropped_line_beside:
        print(f"reference stderr lines matching {pattern!r} dropped beside one matching {trigger!r}")
    for template in args.candidate_crop_line:
        print(f"candidate stderr may add, for a picture larger than 102x64 only, the line {template!r}")
    if args.failed_run_empty_rnz_as_none:
        print("a reference rnz of 0 bytes counts as none when both runs failed")

    report = Report(args.show)
    jobs = [(bmp, reference, candidate, options, args.timeout) for bmp in inputs]
    pages = {}  # each distinct page image the reference wrote -> its number
    try:
        with multiprocessing.Pool(max(args.jobs, 1)) as pool:
            for bmp, found, page in pool.imap(compare_input, jobs, chunksize=4):
                report.add(bmp, found)
                if page is not None:
                    pages.setdefault(page, len(pages))
            if views is not None:
                with tempfile.TemporaryDirectory(prefix="velmorn-diff-pages-") as folder:
                    view_jobs = view_jobs_of(pages, inputs, Path(folder), views, args.timeout,
                                             options.view_stderr_rewrites)
                    for rnz, found in pool.imap(compare_view, view_jobs, chunksize=4):
                        report.add(rnz, found)
                    view_runs = sum(len(job[1]) for job in view_jobs)
    except CannotStart as error:
        print(f"compare: {error}", file=sys.stderr)
        return 2

    report.close()
    if views is not None:
        print(f"velmorn-view compared: {len(pages)} page images and {len(inputs)} inputs, {view_runs} views")
    print(f"differential: {len(inputs)} inputs, {report.differences} differences")
    if report.differences:
        streams = ", ".join(f"{name} {count}" for name, count in report.by_stream.items() if count)
        print(f"  in {report.differing} inputs or page images; by stream: {streams}")
    if not inputs:
        print("compare: no inputs were found in the paths given", file=sys.stderr)
        return 1
    return 1 if report.differences else 0


def view_jobs_of(pages, inputs, folder, views, timeout, stderr_rewrites):
    """The views to compare: each page image, written into `folder`, in
    the ways that every one gets and one more that takes turns; and each
    input as the rnz file."""
    reference, candidate = views
    jobs = []
    for page, number in pages.items():
        rnz = folder / f"{number:05d}.rnz"
        rnz.write_bytes(page)
        turn = VIEWS_IN_TURN[number % len(VIEWS_IN_TURN)]
        jobs.append((str(rnz), VIEWS_ALWAYS + (turn,), reference, candidate, timeout, stderr_rewrites))
    jobs += [(bmp, (VIEW_OF_AN_INPUT,), reference, candidate, timeout, stderr_rewrites) for bmp in inputs]
    return jobs


class Report:
    """Counts the differences and describes the first few."""

    def __init__(self, show):
        self.show = show
        self.differences = 0
        self.differing = 0
        self.by_stream = dict.fromkeys(STREAMS + VIEW_STREAMS, 0)

    def add(self, subject, found):
        if found and self.differing < self.show:
            print(f"  {subject}")
            for run_name, _, description in found:
                print(f"    {run_name}, {description}")
        self.differing += bool(found)
        self.differences += len(found)
        for _, stream, _ in found:
            self.by_stream[stream] += 1

    def close(self):
        if self.differing > self.show:
            print(f"  ... and {self.differing - self.show} more with differences")


if __name__ == "__main__":
    sys.exit(main())
