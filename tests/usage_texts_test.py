#!/usr/bin/env python3
"""The usage texts of velmorn and velmorn-view, held to their manuals: the
synopsis that --help prints is the SYNOPSIS of the manual page, line for
line; the usage line of wrong arguments names only the manual's words; and
both programs follow it with the same pointer to --help on standard error.

Usage: usage_texts_test.py --velmorn PATH --view PATH --manuals FOLDER
"""
import argparse
import re
import shlex
import subprocess
import sys
import unittest

ARGS = None


def troff_words(line):
    """The text of one line of a manual's SYNOPSIS: a macro's arguments in
    turn, joined by spaces for .B and .I, run together for the alternating
    ones (.RB, .IR, .BR, .IB ...)."""
    macro, _, rest = line.partition(" ")
    words = [word.replace("\\-", "-") for word in shlex.split(rest, posix=True)]
    return " ".join(words) if macro in (".B", ".I") else "".join(words)


def manual_synopses(path):
    """The SYNOPSIS of a manual page, one string a synopsis."""
    with open(path, encoding="utf-8") as manual:
        text = manual.read()
    lines = text.split(".SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0].splitlines()
    synopses, current = [], []
    for line in lines:
        if line == ".br":
            synopses.append(" ".join(current))
            current = []
        else:
            current.append(troff_words(line))
    return synopses + [" ".join(current)]


def run(program, *arguments):
    done = subprocess.run([program, *arguments], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def help_synopses(help_text):
    """The synopses that open a --help text: "usage : " and the lines
    indented under it."""
    lines = help_text.splitlines()
    assert lines[0].startswith("usage : "), help_text
    synopses = [lines[0][len("usage : "):]]
    for line in lines[1:]:
        if not line.startswith(" " * len("usage : ")) or line.strip().startswith("-"):
            break
        synopses.append(line.strip())
    return synopses


class UsageTexts(unittest.TestCase):
    def programs(self):
        return (("velmorn", ARGS.velmorn), ("velmorn-view", ARGS.view))

    def test_the_help_synopsis_is_the_manuals(self):
        for name, program in self.programs():
            with self.subTest(name):
                status, out, _ = run(program, "--help")
                self.assertEqual(status, 0)
                self.assertEqual(help_synopses(out), manual_synopses(f"{ARGS.manuals}/{name}.1"))

    def test_wrong_arguments_get_a_usage_line_of_the_manuals_words_and_the_same_pointer_to_help(self):
        for name, program in self.programs():
            with self.subTest(name):
                status, out, err = run(program, "--no-such-option")
                self.assertEqual(status, 2)
                # velmorn writes its usage line on standard output, as it
                # always has; velmorn-view on standard error.
                usage = (out if name == "velmorn" else err).splitlines()
                usage_line = next(line for line in usage if line.startswith("usage : "))
                # Words, their brackets aside: the usage line may join the
                # synopses, as png-file|name.h does.
                def words(text):
                    return set(re.split(r"[\s|\[\]]+", text)) - {""}
                manual_words = words(" ".join(manual_synopses(f"{ARGS.manuals}/{name}.1")))
                self.assertLessEqual(words(usage_line[len("usage : "):]), manual_words)
                self.assertEqual(err.splitlines()[-1], f"{name} : try '{name} --help' for more information")
                self.assertEqual(err.splitlines()[0], f"{name} : unknown option --no-such-option")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velmorn", required=True)
    parser.add_argument("--view", required=True)
    parser.add_argument("--manuals", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
