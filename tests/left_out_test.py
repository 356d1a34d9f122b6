#!/usr/bin/python3
"""The test command never passes over a test it could not run.

Configures the sources in a folder of its own, as a user would, and runs
the stand-ins of the web tests that the build leaves out: one left out for
want of what it needs (here Firefox, hidden by VELMORN_FIREFOX set empty)
fails, saying what is missing, how to install it and how to leave it out
on purpose; one left out on purpose, by VELMORN_WEB_ENGINES or VELMORN_WEB,
is reported as not run and the test command passes. An engine that does
not exist is refused when configuring.

Usage: left_out_test.py --cmake CMAKE --ctest CTEST --sources TOP
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None


class LeftOutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="velmorn-left-out-")
        cls.build = os.path.join(cls.folder.name, "build")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def configure(self, *options, environment=None):
        """Configures the one build folder again with `options`; returns
        the exit status and what cmake printed."""
        env = dict(os.environ, **(environment or {}))
        done = subprocess.run([ARGS.cmake, "-S", ARGS.sources, "-B", self.build, "-DVELMORN_BENCH=OFF",
                               "-DVELMORN_STATIC=OFF", *options],
                              capture_output=True, text=True, env=env, timeout=300)
        return done.returncode, done.stdout + done.stderr

    def web_tests(self):
        """The names of the web tests configured."""
        listed = subprocess.run([ARGS.ctest, "--test-dir", self.build, "-N"], capture_output=True, text=True,
                                check=True, timeout=60).stdout
        return re.findall(r"Test +#\d+: (web_.*)", listed)

    def run_tests(self, pattern):
        done = subprocess.run([ARGS.ctest, "--test-dir", self.build, "-R", pattern, "--output-on-failure"],
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def page_is_configured(self, tests):
        return not any(name.startswith("web_tests ") for name in tests)

    def test_a_test_that_cannot_run_fails_and_one_left_out_on_purpose_is_skipped(self):
        everything = ("-DVELMORN_WEB=ON", "-DVELMORN_WEB_ENGINES=chromium;firefox;webkit")
        # What is missing, what the stand-in's name and words are, and how
        # the test command must end.
        cases = [
            ("Firefox missing", everything, {"VELMORN_FIREFOX": ""},
             "web_firefox cannot run: firefox-esr or puppeteer-core not found", False,
             ["To run it, install what it needs (Debian: firefox-esr, then PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "
              "web in the sources, or set VELMORN_FIREFOX) and configure again.",
              "To leave it out on purpose, configure with -DVELMORN_WEB_ENGINES='chromium;webkit', the engines to "
              "test, or with -DVELMORN_WEB=OFF for none of the page's tests."]),
            ("Firefox left out on purpose", ("-DVELMORN_WEB=ON", "-DVELMORN_WEB_ENGINES=chromium;webkit"),
             {"VELMORN_FIREFOX": ""}, "web_firefox left out on purpose: VELMORN_WEB_ENGINES leaves it out", True,
             ["(Skipped)"]),
            ("the page left out on purpose", ("-DVELMORN_WEB=OFF", "-DVELMORN_WEB_ENGINES=chromium;firefox;webkit"),
             {}, "web_tests left out on purpose: VELMORN_WEB is OFF", True, ["(Skipped)"]),
        ]
        for name, options, environment, stand_in, passes, words in cases:
            with self.subTest(name):
                status, output = self.configure(*options, environment=environment)
                self.assertEqual(status, 0, output)
                tests = self.web_tests()
                if not self.page_is_configured(tests) and stand_in.startswith("web_firefox"):
                    # This machine lacks what the page itself needs: its
                    # stand-in fails with the words for that instead.
                    self.assertEqual(len(tests), 1, tests)
                    self.assertIn(" cannot run: ", tests[0])
                    status, output = self.run_tests("^web_")
                    self.assertNotEqual(status, 0, output)
                    self.assertIn("To run it, install what it needs (", output)
                    self.assertIn("To leave it out on purpose, configure with -DVELMORN_WEB=OFF", output)
                    continue
                self.assertIn(stand_in, tests)
                status, output = self.run_tests("^" + re.escape(stand_in) + "$")
                self.assertEqual(status == 0, passes, output)
                for expected in words:
                    self.assertIn(expected, output)

    def test_an_engine_that_does_not_exist_is_refused(self):
        status, output = self.configure("-DVELMORN_WEB=ON", "-DVELMORN_WEB_ENGINES=chromium;opera")
        self.assertNotEqual(status, 0, output)
        self.assertIn("VELMORN_WEB_ENGINES names opera: give some of chromium;firefox;webkit", output)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--sources", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
