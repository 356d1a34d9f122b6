#!/usr/bin/python3
"""The Debian changelog and copyright file, as packaging/ writes them.

Runs packaging/debian_changelog.cmake and packaging/debian_copyright.cmake
on small fixtures and compares what they write with the text worked out by
hand from Debian's formats: the changelog's entries newest first, their
dates with the right day of the week, lines of at most 79 columns; the
copyright file's fields and licence paragraph. Every fixture that breaks
the form of CHANGELOG.md or of a licence must stop the build with a message
rather than lose a line. Where dpkg-parsechangelog is found (Debian's
dpkg-dev), it must read the written changelog without a complaint.
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ARGS = None
MAINTAINER = "A Packager <packager@example.org>"


def run_script(script, definitions):
    """cmake -D... -P script; returns (exit status, output text, stderr)."""
    command = [ARGS.cmake] + [f"-D{name}={value}" for name, value in definitions.items()]
    command += ["-P", str(Path(ARGS.source) / "packaging" / script)]
    result = subprocess.run(command, capture_output=True, text=True)
    output = Path(definitions["OUTPUT"])
    written = output.read_text() if output.exists() else None
    return result.returncode, written, result.stderr


class DebianChangelog(unittest.TestCase):
    def write(self, markdown, version="2.1"):
        with tempfile.TemporaryDirectory() as work:
            source = Path(work) / "CHANGELOG.md"
            source.write_text(textwrap.dedent(markdown))
            return run_script("debian_changelog.cmake", {
                "CHANGELOG": source, "PACKAGE": "pkg", "VERSION": version,
                "MAINTAINER": MAINTAINER, "OUTPUT": Path(work) / "changelog"})

    def test_versions_groups_dates_and_wrapping(self):
        status, written, errors = self.write("""\
            # Changelog

            What changed; this introduction is not part of any version.

            ## [Unreleased]

            ### Added

            - Not in any package yet.

            ## [2.1] - 2000-02-29

            ### Added

            - A thing; with a semicolon, [brackets] and `code`.
            - This line is seventy-nine columns wide, the widest that a line can
              be, so it stays whole.

            ### Changed

            ### Fixed

            - With its last word this line would be eighty columns wide: so the
              words go on the next line.

            ## [2.0] - 1999-12-31

            ### Changed

            - The old thing.
            """)
        self.assertEqual(status, 0, errors)
        # The empty Changed group is left out.
        # 29 February 2000 was a Tuesday, 31 December 1999 a Friday.
        self.assertEqual(written, textwrap.dedent(f"""\
            pkg (2.1) unstable; urgency=medium

              * Added:
                - A thing; with a semicolon, [brackets] and code.
                - This line is seventy-nine columns wide, the widest that a line can be, so
                  it stays whole.
              * Fixed:
                - With its last word this line would be eighty columns wide: so the words
                  go on the next line.

             -- {MAINTAINER}  Tue, 29 Feb 2000 00:00:00 +0000

            pkg (2.0) unstable; urgency=medium

              * Changed:
                - The old thing.

             -- {MAINTAINER}  Fri, 31 Dec 1999 00:00:00 +0000
            """))
        self.parse_with_dpkg(written, "2.1")

    def test_the_day_of_the_week(self):
        # Days worked out from the calendar: a leap day, the turn of a century
        # that is no leap year, January and February (counted with the year
        # before), and the date of 1.0.
        cases = [("2000-02-29", "Tue, 29 Feb 2000"), ("1900-03-01", "Thu, 1 Mar 1900"),
                 ("2024-01-01", "Mon, 1 Jan 2024"), ("2023-02-28", "Tue, 28 Feb 2023"),
                 ("2026-12-24", "Thu, 24 Dec 2026")]
        for date, expected in cases:
            with self.subTest(date=date):
                status, written, errors = self.write(f"""\
                    ## [2.1] - {date}

                    ### Added

                    - One thing.
                    """)
                self.assertEqual(status, 0, errors)
                self.assertIn(f" -- {MAINTAINER}  {expected} 00:00:00 +0000\n", written)

    def test_a_changelog_out_of_form_stops_the_build(self):
        one_item = "### Added\n\n- One thing.\n"
        cases = {
            "newest version not the package's": (f"## [2.2] - 2026-01-01\n\n{one_item}", "newest version is 2.2"),
            "no version": ("# Changelog\n\nNothing yet.\n", "has no version section"),
            "a heading without a date": (f"## [2.1]\n\n{one_item}", "'## [VERSION] - YYYY-MM-DD'"),
            "a month 13": (f"## [2.1] - 2026-13-01\n\n{one_item}", "is not a date"),
            "an item before its group": ("## [2.1] - 2026-01-01\n\n- One thing.\n", "an item before"),
            "a group of another name": ("## [2.1] - 2026-01-01\n\n### Removed\n\n- One thing.\n", "### Removed"),
            "a paragraph inside a version": (f"## [2.1] - 2026-01-01\n\n{one_item}\nSome words.\n", "Some words."),
            "a version with no change": ("## [2.1] - 2026-01-01\n\n### Added\n\n### Fixed\n", "lists no change"),
        }
        for name, (markdown, message) in cases.items():
            with self.subTest(name):
                status, written, errors = self.write(markdown)
                self.assertNotEqual(status, 0)
                self.assertIsNone(written)
                # CMake wraps its messages.
                self.assertIn(" ".join(message.split()), " ".join(errors.split()))

    def parse_with_dpkg(self, text, version):
        parser = shutil.which("dpkg-parsechangelog")
        if not parser:
            print("dpkg-parsechangelog not found (Debian: dpkg-dev): its reading skipped")
            return
        with tempfile.NamedTemporaryFile("w", suffix=".changelog") as file:
            file.write(text)
            file.flush()
            result = subprocess.run([parser, "-l", file.name, "--all"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertIn(f"Version: {version}\n", result.stdout)


MIT_NOTICE = """\
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software.

THE SOFTWARE IS PROVIDED "AS IS"."""

MIT_FIELD = """\
 Permission is hereby granted, free of charge, to any person obtaining a copy
 of this software.
 .
 THE SOFTWARE IS PROVIDED "AS IS"."""


class DebianCopyright(unittest.TestCase):
    def write(self, licence, linking="static-pie", fflate_licence=None):
        with tempfile.TemporaryDirectory() as work:
            definitions = {"LINKING": linking, "OUTPUT": Path(work) / "copyright"}
            definitions["LICENSE"] = Path(work) / "LICENSE"
            definitions["LICENSE"].write_text(licence)
            if fflate_licence is not None:
                definitions["FFLATE_LICENSE"] = Path(work) / "fflate-LICENSE"
                definitions["FFLATE_LICENSE"].write_text(fflate_licence)
            return run_script("debian_copyright.cmake", definitions)

    @staticmethod
    def paragraphs(text):
        """The paragraphs of a deb822 file, each a dict of field to value."""
        result = []
        for block in text.strip("\n").split("\n\n"):
            fields = {}
            for line in block.split("\n"):
                if line.startswith(" "):
                    fields[name] += "\n" + line
                else:
                    name, _, value = line.partition(":")
                    fields[name] = value.strip()
            result.append(fields)
        return result

    def test_the_fields_from_the_licence(self):
        # Two holders, and two empty lines one after another in the notice.
        licence = ("MIT License\n\nCopyright (c) 2025 One Holder\nCopyright (c) 2026 Another\n\n"
                   "Permission is hereby granted.\n\n\nTHE SOFTWARE IS PROVIDED \"AS IS\".\n")
        status, written, errors = self.write(licence)
        self.assertEqual(status, 0, errors)
        header, files, standalone = self.paragraphs(written)
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "velmorn")
        self.assertIn("GNU C", header["Comment"])
        self.assertEqual(files, {"Files": "*", "Copyright": "2025 One Holder\n 2026 Another", "License": "Expat"})
        self.assertEqual(standalone["License"],
                         "Expat\n Permission is hereby granted.\n .\n .\n THE SOFTWARE IS PROVIDED \"AS IS\".")

    def test_a_dynamic_velmorn_carries_no_c_library(self):
        status, written, errors = self.write(f"Copyright (c) 2026 X\n\n{MIT_NOTICE}\n", linking="dynamic")
        self.assertEqual(status, 0, errors)
        comment = self.paragraphs(written)[0]["Comment"]
        self.assertIn("GCC's runtime", comment)
        self.assertNotIn("GNU C", comment)

    def test_the_zip_library_of_the_page(self):
        ours = f"MIT License\n\nCopyright (c) 2026 the authors\n\n{MIT_NOTICE}\n"
        cases = {
            # The same notice is the same licence, given once.
            "the same notice": (f"Copyright (c) 2020 Zip Writer\n\n{MIT_NOTICE}", "Expat"),
            # Another notice gets a name of its own and its text in place.
            "another notice": ("Copyright (c) 2020 Zip Writer\n\nDo what you like.\n",
                               "fflate\n Do what you like."),
        }
        for name, (theirs, licence_field) in cases.items():
            with self.subTest(name):
                status, written, errors = self.write(ours, fflate_licence=theirs)
                self.assertEqual(status, 0, errors)
                header, files, fflate, standalone = self.paragraphs(written)
                self.assertEqual(fflate["Files"], "web/node_modules/fflate/*")
                self.assertEqual(fflate["Copyright"], "2020 Zip Writer")
                self.assertEqual(fflate["License"], licence_field)
                self.assertIn("velmorn.html", fflate["Comment"])
                self.assertEqual(standalone["License"], "Expat\n" + MIT_FIELD)

    def test_a_licence_out_of_form_stops_the_build(self):
        cases = {
            "no copyright line": (f"MIT License\n\n{MIT_NOTICE}\n", "has no line 'Copyright (c) YEAR HOLDER'"),
            "no notice": ("MIT License\n\nCopyright (c) 2026 X\n\n", "no licence text"),
        }
        for name, (licence, message) in cases.items():
            with self.subTest(name):
                status, written, errors = self.write(licence)
                self.assertNotEqual(status, 0)
                self.assertIsNone(written)
                # CMake wraps its messages.
                self.assertIn(" ".join(message.split()), " ".join(errors.split()))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True, help="the repository")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
