#!/usr/bin/env python3
"""Checks that compare.py reports a difference in each stream it compares,
and only real ones, by running it on a small fake converter.

Usage: test_compare.py   (python3 -m unittest also finds it)
"""
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent

# A stand-in for velmorn: prints facts about the input, writes a page image
# made from it, and prints its rnz path on standard output (as a real
# converter might in an error line). MODE changes exactly one thing.
FAKE_CONVERTER = textwrap.dedent("""\
    import os, signal, sys
    mode, bmp, rnz = sys.argv[1], sys.argv[2], (sys.argv[3] if len(sys.argv) > 3 else None)
    data = open(bmp, "rb").read()
    out = "size %d of %s\\n" % (len(data), bmp)
    # An input "WH W H" is a picture of W x H, told as velmorn's first line
    # tells it; in the crop modes its note goes to standard error.
    if data.startswith(b"WH "):
        width, height = (int(n) for n in data.split()[1:3])
        out = "Image size %d*%d pixels  0 palets\\n" % (width, height) + out
        larger = width > 0 and height > 0 and (width > 102 or height > 64)
        if mode == "crop-note" and larger or mode == "crop-note-always":
            sys.stderr.write("note: %s: the picture is %dx%d; cut\\n" % (bmp, width, height))
        if mode == "crop-note-wrong-size" and larger:
            sys.stderr.write("note: %s: the picture is %dx%d; cut\\n" % (bmp, width + 1, height))
    if rnz:
        out += "page image to %s\\n" % rnz
    if mode == "stdout" and len(data) > 3:
        out = out.replace("size", "sise")
    if mode == "stdout-without-rnz" and not rnz:
        out += "extra\\n"
    sys.stdout.write(out)
    note = {"stderr": "Warning", "stderr-reworded-and-more": "Warning!"}.get(mode, "warning")
    sys.stderr.write("note: %s%s\\n" % (bmp + ": " if mode == "stderr-names-file" else "", note))
    if mode == "stderr-extra-line":
        sys.stderr.write("note: new warning\\n")
    if mode == "stderr-extra-other":
        sys.stderr.write("note: other news\\n")
    if mode.startswith("stderr-trigger"):
        sys.stderr.write("note: trigger\\n")
    if mode in ("stderr-trigger-and-extra", "stderr-extra-alone"):
        sys.stderr.write("note: extra\\n")
    if rnz and mode in ("ok-empty-rnz", "fail-empty-rnz", "killed-empty-rnz"):
        open(rnz, "wb").close()
    elif rnz and mode not in ("no-rnz", "fail-no-rnz", "killed-no-rnz"):
        page = bytearray(data[:8].ljust(8, b"-"))
        if mode == "rnz-byte":
            page[5] ^= 1
        if mode == "rnz-longer":
            page += b"!"
        open(rnz, "wb").write(page)
    if mode.startswith("killed"):
        os.kill(os.getpid(), signal.SIGTERM)
    sys.exit(3 if mode == "exit" else 1 if mode.startswith("fail") else 0)
    """)

# A stand-in for velmorn-view: OPTION... RNZ OUT. It draws the page image
# as text into OUT (or to standard output for -) and names OUT on both
# streams. MODE changes exactly one thing.
FAKE_VIEWER = textwrap.dedent("""\
    import sys
    mode, options, rnz, out = sys.argv[1], sys.argv[2:-2], sys.argv[-2], sys.argv[-1]
    data = open(rnz, "rb").read()
    page = b"view %s of %s" % (" ".join(options).encode(), data)
    is_input = len(data) != 8  # the fake converter's page images are 8 bytes
    if mode == "output-byte" and not is_input:
        page = page.replace(b"view", b"View")
    if mode == "c-text" and out.endswith(".h"):
        page += b";"
    if mode == "planes" and "--planes" in options:
        page += b"!"
    if mode == "input" and is_input:
        sys.stderr.write("%s: no page image\\n" % rnz)
    sys.stdout.write("%s to %s\\n" % ("Drew" if mode == "stdout" else "drew", out))
    sys.stderr.write("note: %s\\n" % ("Written" if mode == "stderr" else "written"))
    if out == "-":
        sys.stdout.flush()
        sys.stdout.buffer.write(page)
    elif mode != "no-output":
        open(out, "wb").write(page)
    sys.exit(4 if mode == "exit" else 0)
    """)


class CompareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        root = Path(cls.folder.name)
        cls.fake = root / "fake converter.py"  # a space, to check the command is split as shell words
        cls.fake.write_text(FAKE_CONVERTER)
        cls.fake_viewer = root / "fake viewer.py"
        cls.fake_viewer.write_text(FAKE_VIEWER)
        cls.inputs = root / "inputs"
        cls.inputs.mkdir()
        (cls.inputs / "a.bmp").write_bytes(b"BM0123456789")
        (cls.inputs / "b.bmp").write_bytes(b"BM")
        (cls.inputs / "sub").mkdir()
        (cls.inputs / "sub" / "c.bmp").write_bytes(b"XY99")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def compare(self, mode, *paths, options=(), reference_mode="same", view_mode=None):
        command = f"{sys.executable} -S -I '{self.fake}'"
        if view_mode is not None:
            viewer = f"{sys.executable} -S -I '{self.fake_viewer}'"
            options = ("--reference-view", f"{viewer} same", "--candidate-view", f"{viewer} {view_mode}", *options)
        done = subprocess.run(
            [sys.executable, str(HERE / "compare.py"), "--jobs", "3", "--reference", f"{command} {reference_mode}",
             "--candidate", f"{command} {mode}", *options, *[str(p) for p in paths or [self.inputs]]],
            capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_same_output_and_different_rnz_paths_are_no_difference(self):
        status, output = self.compare("same")
        self.assertEqual(status, 0, output)
        self.assertIn("differential: 3 inputs, 0 differences", output)

    def test_each_stream_difference_is_found(self):
        # mode of the candidate, differences expected, words the report must contain
        cases = [
            ("exit", 6, "exit status: reference 0, candidate 3"),
            ("stdout", 4, "stdout: first difference at byte 2"),
            ("stdout-without-rnz", 3, "without rnz path, stdout"),
            ("stderr", 6, "stderr: first difference at byte 6"),
            ("rnz-byte", 3, "rnz: first difference at byte 5 (reference 8 bytes, candidate 8 bytes)"),
            ("rnz-longer", 3, "rnz: first difference at byte 8 (reference 8 bytes, candidate 9 bytes)"),
            ("no-rnz", 3, "rnz: reference 8 bytes, candidate no file"),
        ]
        for mode, count, words in cases:
            with self.subTest(mode=mode):
                status, output = self.compare(mode)
                self.assertEqual(status, 1, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                self.assertIn(words, output)

    def test_views_of_the_same_page_images_are_no_difference(self):
        status, output = self.compare("same", view_mode="same")
        self.assertEqual(status, 0, output)
        # Three distinct page images viewed three ways each, and the three
        # inputs themselves.
        self.assertIn("velmorn-view compared: 3 page images and 3 inputs, 12 views", output)
        self.assertIn("differential: 3 inputs, 0 differences", output)

    def test_each_view_stream_difference_is_found(self):
        # mode of the candidate viewer, differences expected, words the report must contain
        cases = [
            ("exit", 12, "view as png, view exit status: reference 0, candidate 4"),
            ("stdout", 12, "view stdout: first difference at byte 0"),
            ("stderr", 12, "view stderr: first difference at byte 6"),
            ("output-byte", 9, "view as png, view output: first difference at byte 0"),
            # The one view to standard output leaves no file on either side.
            ("no-output", 11, "view as png, view output: reference 17 bytes, candidate no file"),
            # A difference in one way of viewing alone: C text, the planes,
            # which two page images of three are viewed as here (one of
            # them to standard output), and an input viewed as the rnz file.
            ("c-text", 3, "view as c text, view output: first difference at byte"),
            ("planes", 2, "view as planes at scale 3 to standard output, view stdout: first difference at byte"),
            ("input", 3, "view as input as the rnz file, view stderr: first difference at byte 0"),
        ]
        for mode, count, words in cases:
            with self.subTest(mode=mode):
                status, output = self.compare("same", view_mode=mode)
                self.assertEqual(status, 1, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                self.assertIn(words, output)

    def test_a_reference_rewrite_changes_only_that_text_of_the_references_stderr(self):
        rewrite = ("--reference-rewrite", "warning", "Warning")
        in_turn = ("--reference-rewrite", "warning", "w@rning", "--reference-rewrite", "w@rn", "Warn")
        # mode of the candidate, options, differences expected, words the report must contain
        cases = [
            ("stderr", rewrite, 0, None),
            ("stderr", in_turn, 0, None),
            # A difference after the rewritten text, in the same line.
            ("stderr-reworded-and-more", rewrite, 6,
             "stderr: first difference at byte 13 (reference 14 bytes, candidate 15 bytes)"),
            # The input's own path where the new text says <bmp-path>.
            ("stderr-names-file", ("--reference-rewrite", "note: ", "note: <bmp-path>: "), 0, None),
            ("stderr-names-file", ("--reference-rewrite", "note: ", "note: <bmp-path>"), 6,
             "stderr: first difference at byte"),
            # The candidate's stderr is never rewritten.
            ("same", rewrite, 6, "stderr: first difference at byte 6"),
            # Nor is any stream but the reference's stderr.
            ("stdout", ("--reference-rewrite", "size", "sise"), 4, "stdout: first difference at byte 2"),
            # Only for the inputs whose reference stdout has the text: a.bmp
            # is 12 bytes, b.bmp and c.bmp are not.
            ("stderr", ("--reference-rewrite-where", "^size ", "warning", "Warning"), 0, None),
            ("stderr", ("--reference-rewrite-where", "^size 12 ", "warning", "Warning"), 4,
             "stderr: first difference at byte 6"),
            ("stderr", ("--reference-rewrite-where", "^size 99 ", "warning", "Warning"), 6,
             "stderr: first difference at byte 6"),
        ]
        for mode, options, count, words in cases:
            with self.subTest(mode=mode, options=options):
                status, output = self.compare(mode, options=options)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                self.assertIn("reference stderr rewritten", output)
                if words:
                    self.assertIn(words, output)

    def test_a_reference_rewrite_either_way_allows_one_of_its_texts_alone(self):
        either = ("--reference-rewrite-either", "warning", "Warning", "WARNING")
        # mode of the candidate, options, differences expected, words the report must contain
        cases = [
            ("stderr", either, 0, None),
            ("stderr", ("--reference-rewrite-either", "warning", "WARNING", "Warning"), 0, None),
            ("stderr", ("--reference-rewrite-either", "warning", "W@rning", "WARNING"), 6,
             "stderr: first difference at byte 7"),
            # The old text is none of the choices.
            ("same", either, 6, "stderr: first difference at byte 6"),
            # A difference after the rewritten text, in the same line.
            ("stderr-reworded-and-more", either, 6,
             "stderr: first difference at byte 13 (reference 14 bytes, candidate 15 bytes)"),
            ("stderr-names-file", ("--reference-rewrite-either", "note: ", "note: <bmp-path>: ", "note:"), 0, None),
        ]
        for mode, options, count, words in cases:
            with self.subTest(mode=mode, options=options):
                status, output = self.compare(mode, options=options)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                if words:
                    self.assertIn(words, output)

    def test_a_reference_viewers_stderr_rewrite_changes_only_whole_lines_that_match(self):
        rewrite = ("--reference-view-stderr-rewrite", "note: writ(ten)", "note: Writ\\1")
        # mode of the candidate viewer, options, differences expected
        cases = [
            ("stderr", rewrite, 0),
            ("stderr", ("--reference-view-stderr-rewrite", "note: writ", "note: Writ"), 12),
            ("same", rewrite, 12),
            # The converter's stderr is not the viewer's.
            ("stderr", ("--reference-rewrite", "written", "Written"), 12),
        ]
        for view_mode, options, count in cases:
            with self.subTest(view_mode=view_mode, options=options):
                status, output = self.compare("same", view_mode=view_mode, options=options)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)

    def test_extra_lines_of_the_candidates_stderr_that_match_are_dropped(self):
        new = ("--candidate-extra-line", "note: new .*")
        # mode of the candidate, options, differences expected, words the report must contain
        cases = [
            ("stderr-extra-line", (), 6,
             "stderr: first difference at byte 14 (reference 14 bytes, candidate 32 bytes)"),
            ("stderr-extra-line", new, 0, None),
            ("stderr-extra-line", ("--candidate-extra-line", "note: old .*", *new), 0, None),
            # A line of another text is still a difference.
            ("stderr-extra-other", new, 6,
             "stderr: first difference at byte 14 (reference 14 bytes, candidate 31 bytes)"),
            # The pattern must match the whole line.
            ("stderr-extra-line", ("--candidate-extra-line", "note: new"), 6, "stderr: first difference at byte 14"),
            # The reference's lines are never dropped, and a line it has
            # too is none that the candidate adds.
            ("same", ("--candidate-extra-line", "note: warning"), 0, None),
        ]
        for mode, options, count, words in cases:
            with self.subTest(mode=mode, options=options):
                status, output = self.compare(mode, options=options)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                if options:
                    self.assertIn("candidate stderr may add lines matching: ", output)
                if words:
                    self.assertIn(words, output)
        # A line that the reference has too is kept: both have it.
        status, output = self.compare("stderr-extra-line", options=new, reference_mode="stderr-extra-line")
        self.assertEqual(status, 0, output)
        self.assertIn("differential: 3 inputs, 0 differences", output)

    def test_reference_lines_beside_a_trigger_may_be_dropped(self):
        option = ("--reference-dropped-line-beside", "note: trig.*", "note: ext.*")
        # reference mode, candidate mode, options, differences expected
        cases = [
            ("stderr-trigger-and-extra", "stderr-trigger", option, 0),
            ("stderr-trigger-and-extra", "stderr-trigger", (), 6),
            # Without the trigger the line stays,
            ("stderr-extra-alone", "same", option, 6),
            # the candidate's lines are never dropped,
            ("stderr-trigger", "stderr-trigger-and-extra", option, 6),
            # and the pattern must match the whole line.
            ("stderr-trigger-and-extra", "stderr-trigger", ("--reference-dropped-line-beside", "note: trig.*",
                                                             "note: ex"), 6),
        ]
        for reference_mode, mode, options, count in cases:
            with self.subTest(reference=reference_mode, candidate=mode, options=options):
                status, output = self.compare(mode, options=options, reference_mode=reference_mode)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                if options:
                    self.assertIn("reference stderr lines matching ", output)

    def test_a_failed_runs_empty_reference_rnz_may_be_no_file(self):
        option = ("--failed-run-empty-rnz-as-none",)
        # reference mode, candidate mode, options, differences expected, words the report must contain
        cases = [
            ("fail-empty-rnz", "fail-no-rnz", (), 3, "rnz: reference 0 bytes, candidate no file"),
            ("fail-empty-rnz", "fail-no-rnz", option, 0, None),
            ("fail-empty-rnz", "fail-empty-rnz", option, 0, None),
            # A successful run's empty file is still a difference,
            ("ok-empty-rnz", "no-rnz", option, 3, "rnz: reference 0 bytes, candidate no file"),
            # and so is one where only the reference failed,
            ("fail-empty-rnz", "no-rnz", option, 9, "rnz: reference 0 bytes, candidate no file"),
            # a run that a signal ended, with no exit status,
            ("killed-empty-rnz", "killed-no-rnz", option, 3, "rnz: reference 0 bytes, candidate no file"),
            # a failed run's file with bytes in it,
            ("fail-rnz", "fail-no-rnz", option, 3, "rnz: reference 8 bytes, candidate no file"),
            # and an empty file that only the candidate leaves.
            ("fail-no-rnz", "fail-empty-rnz", option, 3, "rnz: reference no file, candidate 0 bytes"),
        ]
        for reference_mode, mode, options, count, words in cases:
            with self.subTest(reference=reference_mode, candidate=mode, options=options):
                status, output = self.compare(mode, options=options, reference_mode=reference_mode)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 3 inputs, {count} differences", output)
                if options:
                    self.assertIn("a reference rnz of 0 bytes counts as none when both runs failed", output)
                if words:
                    self.assertIn(words, output)

    def test_a_crop_note_is_allowed_only_for_a_larger_picture_with_its_own_size(self):
        crops = Path(self.folder.name) / "crops"
        crops.mkdir(exist_ok=True)
        # Two larger than 102x64, and four that are not: the window's own
        # size, and sizes that are not positive.
        for name, size in [("wide", "200 10"), ("tall", "50 65"), ("window", "102 64"), ("top-down", "200 -10"),
                           ("no-width", "0 100"), ("negative", "-300 -300")]:
            (crops / f"{name}.bmp").write_bytes(f"WH {size}".encode())
        option = ("--candidate-crop-line", "note: <bmp-path>: the picture is {width}x{height}; cut")
        # mode of the candidate, options, differences expected
        cases = [
            ("crop-note", option, 0),
            ("crop-note", (), 4),
            ("crop-note-always", option, 8),
            ("crop-note-wrong-size", option, 4),
            ("crop-note", ("--candidate-crop-line", "note: <bmp-path>: the picture is {width}x{height}"), 4),
        ]
        for mode, options, count in cases:
            with self.subTest(mode=mode, options=options):
                status, output = self.compare(mode, crops, options=options)
                self.assertEqual(status, 1 if count else 0, output)
                self.assertIn(f"differential: 6 inputs, {count} differences", output)
                if options:
                    self.assertIn("candidate stderr may add, for a picture larger than 102x64 only, the line ", output)

    def test_only_the_differing_input_is_reported(self):
        status, output = self.compare("stdout", self.inputs / "a.bmp", self.inputs / "b.bmp")
        self.assertEqual(status, 1, output)
        self.assertIn("differential: 2 inputs, 2 differences", output)
        self.assertIn("a.bmp", output)
        self.assertNotIn("b.bmp", output)

    def test_no_inputs_fail(self):
        empty = Path(self.folder.name) / "empty"
        empty.mkdir(exist_ok=True)
        status, output = self.compare("same", empty)
        self.assertEqual(status, 1, output)
        self.assertIn("differential: 0 inputs, 0 differences", output)

    def test_command_that_cannot_start_is_an_error(self):
        done = subprocess.run(
            [sys.executable, str(HERE / "compare.py"), "--reference", "/nonexistent/velmorn",
             "--candidate", "/nonexistent/velmorn", str(self.inputs)], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("cannot run /nonexistent/velmorn", done.stderr)


if __name__ == "__main__":
    unittest.main()
