#!/usr/bin/env python3
"""The warnings velmorn gives for files that real encoders write, and the
fix each names followed as it stands: a picture larger than the display,
written by ImageMagick and by Pillow, is named as cut to its top-left
102x64, and the fit the warning gives makes a file that converts without
one; an RLE8 file that ImageMagick compressed gets its compression warning
alone, not the warnings of rows that reading it as rows would give, and
saving it as that warning says leaves only the note of its size.

Usage: encoder_warnings_test.py --velmorn PATH [--convert /usr/bin/convert]

The real ImageMagick and Pillow are needed; without either the test says
why and exits 77, which ctest counts as skipped.
"""
import argparse
import importlib.util
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SKIPPED = 77
ARGS = None
GRAY_FILE_BYTES = 7348


def skip(reason):
    print(f"encoder_warnings skipped: {reason}")
    sys.exit(SKIPPED)


def header_fields(path):
    """(biSize, biWidth, biHeight, biBitCount, biCompression) of a BMP."""
    data = path.read_bytes()
    size, width, height, _planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    return size, width, height, bits, compression


def crop_note(name, width, height):
    return (f"velmorn : {name}: warning: the picture is {width}\u00d7{height}; only its top-left 102\u00d764 is "
            "converted; fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 "
            "-type truecolor -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it\n")


def imagemagick_fix(warning_line):
    """The options of the fix's "(ImageMagick: ...)", OUT.bmp at the end."""
    found = re.search(r"\(ImageMagick: ([^;)]*)", warning_line)
    if not found:
        raise AssertionError(f"no ImageMagick fix in: {warning_line}")
    return shlex.split(found.group(1))


class EncoderWarnings(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="velmorn-encoders-")
        self.dir = Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def convert(self, *arguments):
        subprocess.run([ARGS.convert, *arguments], cwd=self.dir, check=True, capture_output=True)

    def velmorn(self, name):
        """(status, stderr, rnz bytes) of velmorn NAME out.rnz in the folder."""
        rnz = self.dir / "out.rnz"
        rnz.unlink(missing_ok=True)
        done = subprocess.run([ARGS.velmorn, name, "out.rnz"], cwd=self.dir, capture_output=True)
        return done.returncode, done.stderr.decode(), rnz.read_bytes() if rnz.exists() else None

    def apply_fix(self, warning_line, source, target):
        """Runs convert SOURCE with the fix's options, OUT.bmp as TARGET."""
        options = [word.replace("OUT.bmp", target) for word in imagemagick_fix(warning_line)]
        self.assertTrue(options[-1].endswith(target), "the fix ends with the file it writes")
        self.convert(source, *options)

    def test_a_picture_larger_than_the_display_is_named_and_its_fit_converts_without_a_warning(self):
        from PIL import Image, ImageDraw
        # White but for a black square far from the top-left corner: the
        # window alone is a blank page image.
        self.convert("-size", "640x480", "xc:white", "-fill", "black", "-draw", "rectangle 300,200 340,240",
                     "-type", "truecolor", "-compress", "none", "BMP3:magick.bmp")
        drawn = Image.new("L", (300, 200), 255)
        ImageDraw.Draw(drawn).rectangle((150, 100, 170, 120), fill=0)
        drawn.save(self.dir / "pillow.bmp")
        for name, width, height, bits in (("magick.bmp", 640, 480, 24), ("pillow.bmp", 300, 200, 8)):
            with self.subTest(name):
                self.assertEqual(header_fields(self.dir / name), (40, width, height, bits, 0))
                status, stderr, rnz = self.velmorn(name)
                self.assertEqual(status, 0)
                self.assertEqual(stderr, crop_note(name, width, height))
                self.assertEqual(len(rnz), GRAY_FILE_BYTES)
                self.assertEqual(rnz[4:], bytes(GRAY_FILE_BYTES - 4), "the window is white: a blank page image")

                fitted = "fitted-" + name
                self.apply_fix(stderr, name, fitted)
                self.assertEqual(header_fields(self.dir / fitted), (40, 102, 64, 24, 0))
                status, stderr, rnz = self.velmorn(fitted)
                self.assertEqual((status, stderr), (0, ""))
                self.assertNotEqual(rnz[4:], bytes(GRAY_FILE_BYTES - 4), "the fitted square is drawn")

    def test_an_rle8_file_gets_only_its_compression_warning_and_its_fix_leaves_the_note_of_its_size(self):
        # Flat squares of three grays, 640x480: RLE8 packs them into a file
        # far shorter than its rows would be, which read as rows would lie
        # before the file's start and inside its palette.
        self.convert("-size", "640x480", "xc:white", "-fill", "black", "-draw", "rectangle 100,100 300,300",
                     "-fill", "gray50", "-draw", "rectangle 400,50 600,400", "-type", "palette", "-compress", "RLE",
                     "BMP3:rle.bmp")
        self.assertEqual(header_fields(self.dir / "rle.bmp"), (40, 640, 480, 8, 1))
        self.assertLess((self.dir / "rle.bmp").stat().st_size, 64 * 640)
        status, stderr, rnz = self.velmorn("rle.bmp")
        self.assertEqual(status, 0)
        self.assertEqual(stderr, "velmorn : rle.bmp: warning: the pixel data is RLE8-compressed but is read as "
                                 "uncompressed rows; save it uncompressed with a 40-byte header (ImageMagick: "
                                 "-compress none BMP3:OUT.bmp)\n")
        self.assertEqual(len(rnz), GRAY_FILE_BYTES)

        self.apply_fix(stderr, "rle.bmp", "plain.bmp")
        self.assertEqual(header_fields(self.dir / "plain.bmp")[0::4], (40, 0))
        status, stderr, _ = self.velmorn("plain.bmp")
        self.assertEqual((status, stderr), (0, crop_note("plain.bmp", 640, 480)))


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velmorn", required=True)
    parser.add_argument("--convert", default="/usr/bin/convert")
    ARGS, rest = parser.parse_known_args()
    if importlib.util.find_spec("PIL") is None:
        skip("Pillow is not installed (Debian: python3-pil)")
    try:
        version = subprocess.run([ARGS.convert, "-version"], capture_output=True, text=True).stdout
    except OSError:
        version = ""
    if "ImageMagick" not in version:
        skip(f"{ARGS.convert} is not ImageMagick's convert (Debian: imagemagick)")
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
