#!/usr/bin/env python3
"""The warnings velmorn gives for files that real encoders write, and the
fix each names followed as it stands: a picture larger than the display,
written by ImageMagick and by Pillow, is named as cut to its top-left
102x64, and the fit the warning gives makes a file that converts without
one; an RLE8 file that ImageMagick compressed gets its compression warning
alone, not the warnings of rows that reading it as rows would give, and
saving it as that warning says leaves only the note of its size; pixel
data followed by a colour profile, as ImageMagick writes a picture with
one and as a v5 header may hold one, is named as read shifted, and the
fix gives the picture's own rows; a navy picture in two colours, which
comes out blank, is named, and either fix it gives draws it; a one-entry
palette and a negative width, which no encoder writes and the test
writes itself, are named.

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
MONO_FILE_BYTES = 820


def skip(reason):
    print(f"encoder_warnings skipped: {reason}")
    sys.exit(SKIPPED)


def header_fields(path):
    """(biSize, biWidth, biHeight, biBitCount, biCompression) of a BMP."""
    data = path.read_bytes()
    size, width, height, _planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    return size, width, height, bits, compression


def crop_note(name, width, height, one_plane=False):
    keeps = "-colorspace gray -threshold 50% -type bilevel" if one_plane else "-type truecolor"
    return (f"velmorn : {name}: warning: the picture is {width}\u00d7{height}; only its top-left 102\u00d764 is "
            f"converted; fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 "
            f"{keeps} -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it\n")


def little_endian(*fields):
    """Fields given as (format, value) pairs, packed little-endian."""
    return b"".join(struct.pack("<" + kind, value) for kind, value in fields)


def bmp_file(width, height, bits, rows, palette=b"", info_size=40, extra_header=b"", after_rows=b"", off_bits=None):
    """A bottom-up BMP whose bfSize counts every byte, those after its rows
    included; `rows` are the stored rows, bottom row first."""
    off = 14 + info_size + len(palette) if off_bits is None else off_bits
    info = little_endian(("I", info_size), ("i", width), ("i", height), ("H", 1), ("H", bits), ("I", 0),
                         ("I", len(rows)), ("i", 2835), ("i", 2835), ("I", len(palette) // 4), ("I", 0))
    info += extra_header
    assert len(info) == info_size
    size = off + len(rows) + len(after_rows)
    return b"BM" + little_endian(("I", size), ("I", 0), ("I", off)) + info + palette + rows + after_rows


def stored_row(width, bits):
    return (width * bits + 31) // 32 * 4


def pixel_data_note(name, after, rows, true_colour):
    shifted = f" down by {after // rows} row{'s' if after // rows > 1 else ''}" if after % rows == 0 else ""
    return (f"velmorn : {name}: warning: the pixel data ends {after} bytes before bfSize (an embedded colour profile, "
            f"or padding), and the rows are read back from bfSize, so the picture is shifted{shifted}; save it "
            f"without the profile as a classic BMP (ImageMagick: +profile \"*\" "
            f"{'-type truecolor ' if true_colour else ''}-compress none BMP3:OUT.bmp), or open it in the page, "
            "velmorn.html\n")


def srgb_profile():
    """A real ICC profile, sRGB, as LittleCMS makes it through Pillow."""
    from PIL import ImageCms
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def imagemagick_fixes(warning_line):
    """The options of each of the fix's "(ImageMagick: ...)", OUT.bmp at
    the end of each."""
    found = re.findall(r"\(ImageMagick: ([^;)]*)", warning_line)
    if not found:
        raise AssertionError(f"no ImageMagick fix in: {warning_line}")
    return [shlex.split(options) for options in found]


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

    def apply_fix(self, warning_line, source, target, which=0):
        """Runs convert SOURCE with the options of the fix's first (or
        WHICH) ImageMagick command, OUT.bmp as TARGET."""
        options = [word.replace("OUT.bmp", target) for word in imagemagick_fixes(warning_line)[which]]
        self.assertTrue(options[-1].endswith(target), "the fix ends with the file it writes")
        self.convert(source, *options)

    def test_a_picture_larger_than_the_display_is_named_and_its_fit_converts_without_a_warning(self):
        from PIL import Image, ImageDraw
        # White but for a black square or disc far from the top-left corner:
        # the window alone is a blank page image.
        self.convert("-size", "640x480", "xc:white", "-fill", "black", "-draw", "rectangle 300,200 340,240",
                     "-type", "truecolor", "-compress", "none", "BMP3:magick.bmp")
        self.convert("-size", "300x200", "xc:white", "-fill", "black", "-draw", "circle 150,100 150,40",
                     "-type", "bilevel", "-compress", "none", "BMP3:bilevel.bmp")
        drawn = Image.new("L", (300, 200), 255)
        ImageDraw.Draw(drawn).rectangle((150, 100, 170, 120), fill=0)
        drawn.save(self.dir / "pillow.bmp")
        # A two-colour picture is fitted into one plane again, any other into
        # eight tones.
        for name, width, height, bits, fitted_bits, page_bytes in (
                ("magick.bmp", 640, 480, 24, 24, GRAY_FILE_BYTES), ("pillow.bmp", 300, 200, 8, 24, GRAY_FILE_BYTES),
                ("bilevel.bmp", 300, 200, 1, 1, MONO_FILE_BYTES)):
            with self.subTest(name):
                self.assertEqual(header_fields(self.dir / name), (40, width, height, bits, 0))
                status, stderr, rnz = self.velmorn(name)
                self.assertEqual(status, 0)
                self.assertEqual(stderr, crop_note(name, width, height, one_plane=bits == 1))
                self.assertEqual(rnz[4:], bytes(page_bytes - 4), "the window is white: a blank page image")

                fitted = "fitted-" + name
                self.apply_fix(stderr, name, fitted)
                self.assertEqual(header_fields(self.dir / fitted), (40, 102, 64, fitted_bits, 0))
                status, stderr, rnz = self.velmorn(fitted)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(len(rnz), page_bytes)
                self.assertNotEqual(rnz[4:], bytes(page_bytes - 4), "the fitted picture is drawn")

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

    def test_imagemagicks_bmp_of_a_jpeg_with_a_profile_is_named_as_read_shifted_and_its_fix_is_read_right(self):
        from PIL import Image, ImageDraw
        # A photo-like JPEG with an sRGB profile, as cameras write them;
        # ImageMagick's default BMP of it has a 124-byte header and the
        # profile after the pixels.
        photo = Image.new("RGB", (240, 160), (200, 180, 160))
        ImageDraw.Draw(photo).rectangle((20, 20, 100, 100), fill=(20, 40, 60))
        photo.save(self.dir / "photo.jpg", icc_profile=srgb_profile(), quality=95)
        self.convert("photo.jpg", "-resize", "120x80", "out.bmp")
        data = (self.dir / "out.bmp").read_bytes()
        size, width, height, bits, _ = header_fields(self.dir / "out.bmp")
        self.assertEqual((size, width, height, bits), (124, 120, 80, 24))
        off_bits, = struct.unpack_from("<I", data, 10)
        after = len(data) - off_bits - height * stored_row(width, bits)
        self.assertGreater(after, 0, "ImageMagick put the profile after the rows")
        status, stderr, shifted = self.velmorn("out.bmp")
        self.assertEqual(status, 0)
        note = pixel_data_note("out.bmp", after, stored_row(width, bits), True)
        self.assertEqual(stderr, note + crop_note("out.bmp", width, height))

        # The fix keeps the depth and the pixels, and drops the profile:
        # then only the crop is named, and the window is the picture's
        # own top-left corner, as a plain BMP of the same pixels gives it.
        self.apply_fix(note, "out.bmp", "fixed.bmp")
        self.assertEqual(header_fields(self.dir / "fixed.bmp"), (40, width, height, 24, 0))
        status, stderr, fixed = self.velmorn("fixed.bmp")
        self.assertEqual((status, stderr), (0, crop_note("fixed.bmp", width, height)))
        Image.open(self.dir / "out.bmp").convert("RGB").save(self.dir / "pillow.bmp")
        self.assertEqual(fixed, self.velmorn("pillow.bmp")[2])
        self.assertNotEqual(shifted, fixed)

    def test_a_v5_bmp_with_an_embedded_profile_after_its_rows_is_named(self):
        # 30x20 at 24 bits: rows of 92 bytes, the bottom rows dark, the
        # top rows light. The profile, which bV5ProfileData places after
        # the rows, is padded to whole rows here, and to none in the second.
        width, height = 30, 20
        row = stored_row(width, 24)
        rows = b"".join((bytes([40 + 8 * y]) * (3 * width)).ljust(row, b"\0") for y in range(height))
        profile = srgb_profile()
        for name, padding in (("whole-rows.bmp", -len(profile) % row), ("part-row.bmp", -len(profile) % row + 1)):
            with self.subTest(name):
                after_rows = profile + bytes(padding)
                v5_fields = (little_endian(("I", 0x00FF0000), ("I", 0x0000FF00), ("I", 0x000000FF), ("I", 0))
                             + b"DEBM" + bytes(36 + 12)
                             + little_endian(("I", 4), ("I", 124 + len(rows)), ("I", len(profile)), ("I", 0)))
                (self.dir / name).write_bytes(bmp_file(width, height, 24, rows, info_size=124, extra_header=v5_fields,
                                                       after_rows=after_rows))
                status, stderr, _ = self.velmorn(name)
                self.assertEqual(status, 0)
                self.assertEqual(stderr, pixel_data_note(name, len(after_rows), row, True))
                (self.dir / "plain.bmp").write_bytes(bmp_file(width, height, 24, rows))
                self.assertEqual(self.velmorn("plain.bmp")[1], "", "the same rows without the profile are read right")

    def test_a_one_entry_palette_whose_pixels_all_use_it_is_named_as_a_blank_page(self):
        # 1 bit, 16x8, a palette of mid gray alone. Index 1 lies past the
        # palette and is drawn black, so a column of it is drawn.
        row = stored_row(16, 1)
        gray = bytes((128, 128, 128, 0))
        blank = bmp_file(16, 8, 1, bytes(row * 8), palette=gray)
        column = bmp_file(16, 8, 1, b"".join(b"\x80".ljust(row, b"\0") for _ in range(8)), palette=gray)
        (self.dir / "blank.bmp").write_bytes(blank)
        (self.dir / "column.bmp").write_bytes(column)
        status, stderr, rnz = self.velmorn("blank.bmp")
        self.assertEqual(status, 0)
        self.assertEqual(stderr, "velmorn : blank.bmp: warning: the page image is blank: the palette holds one "
                                 "colour, which is not black, and in a two-colour picture only pure black is drawn; "
                                 "make the dark colour black (ImageMagick: -type bilevel -compress none "
                                 "BMP3:OUT.bmp), or keep eight tones with 24 bits a pixel (ImageMagick: -type "
                                 "truecolor -compress none BMP3:OUT.bmp)\n")
        self.assertEqual(rnz[4:], bytes(len(rnz) - 4))
        status, stderr, rnz = self.velmorn("column.bmp")
        self.assertEqual((status, stderr), (0, ""))
        # Column 0 of the first page, rows 0 to 7: all set.
        self.assertEqual(rnz[4], 0xFF)

    def test_navy_on_light_gray_in_two_colours_is_named_as_a_blank_page_and_each_fix_shows_it(self):
        # A navy disc on light gray, which ImageMagick writes as 1 bit with
        # a palette of those two colours: neither is pure black.
        self.convert("-size", "102x64", "xc:lightgray", "-fill", "navy", "-draw", "circle 51,32 51,12",
                     "-type", "palette", "-colors", "2", "-compress", "none", "BMP3:navy.bmp")
        self.assertEqual(header_fields(self.dir / "navy.bmp"), (40, 102, 64, 1, 0))
        status, stderr, rnz = self.velmorn("navy.bmp")
        self.assertEqual(status, 0)
        self.assertEqual(stderr, "velmorn : navy.bmp: warning: the page image is blank: in a two-colour picture only "
                                 "pure black is drawn; make the dark colour black (ImageMagick: -type bilevel "
                                 "-compress none BMP3:OUT.bmp), or keep eight tones with 24 bits a pixel "
                                 "(ImageMagick: -type truecolor -compress none BMP3:OUT.bmp)\n")
        self.assertEqual(rnz[4:], bytes(len(rnz) - 4))

        # Each fix, typed as it stands, gives a file that converts without a
        # warning; the disc, which holds the centre, is drawn: in one plane
        # by the first, in every one of the eight by the second.
        warning_line = stderr
        self.assertEqual(len(imagemagick_fixes(warning_line)), 2)
        for which, file_bytes, centre_planes in ((0, 820, 1), (1, GRAY_FILE_BYTES, 8)):
            with self.subTest(which=which):
                self.apply_fix(warning_line, "navy.bmp", "fixed.bmp", which)
                status, stderr, rnz = self.velmorn("fixed.bmp")
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(len(rnz), file_bytes)
                # Pixel (51, 32) is bit 0 of page 4, column 51, in each
                # plane's tile; the corner (0, 0) is the gray, clear.
                width = 102 if file_bytes == 820 else 306
                tiles = [(0, 0)] if file_bytes == 820 else [(c, r) for c in range(3) for r in range(3)][:8]
                centre = [rnz[4 + (r * 8 + 4) * width + c * 102 + 51] & 1 for c, r in tiles]
                corner = [rnz[4 + (r * 8) * width + c * 102] & 1 for c, r in tiles]
                self.assertEqual(sum(centre), centre_planes)
                self.assertEqual(sum(corner), 0)

    def test_one_light_gray_is_named_as_a_blank_page_and_its_fix_shows_it(self):
        # Luminance 240 everywhere: one gray spans no range, and on the
        # absolute scale it falls in the lightest tone.
        self.convert("-size", "102x64", "xc:gray(240)", "-type", "truecolor", "-compress", "none", "BMP3:light.bmp")
        self.assertEqual(header_fields(self.dir / "light.bmp"), (40, 102, 64, 24, 0))
        status, stderr, rnz = self.velmorn("light.bmp")
        self.assertEqual(status, 0)
        self.assertEqual(stderr, "velmorn : light.bmp: warning: the page image is blank: the window is one light "
                                 "gray, which has no range of its own to stretch over, and on the absolute scale it "
                                 "is drawn in the lightest tone; if it should show, make it darker than luminance "
                                 "217, its shades kept (ImageMagick: +level 0,84% -compress none BMP3:OUT.bmp)\n")
        self.assertEqual(rnz[4:], bytes(GRAY_FILE_BYTES - 4))

        self.apply_fix(stderr, "light.bmp", "darker.bmp")
        status, stderr, rnz = self.velmorn("darker.bmp")
        self.assertEqual((status, stderr), (0, ""))
        # 240 x 0.84 is 201: level 7 - 201 / 31 = 1, which sets two of the
        # eight planes in every pixel of the window.
        set_bits = sum(bin(byte).count("1") for byte in rnz[4:])
        self.assertEqual(set_bits, 2 * 102 * 64)

    def test_a_negative_width_is_named_and_converts_nothing(self):
        rows = bytes(stored_row(127, 24) * 10)
        (self.dir / "negative.bmp").write_bytes(bmp_file(-127, 10, 24, rows))
        status, stderr, rnz = self.velmorn("negative.bmp")
        self.assertEqual(status, 0)
        self.assertEqual(stderr, "velmorn : negative.bmp: warning: the width is -127, negative, and nothing of the "
                                 "picture is converted; save the picture again from its original with a positive "
                                 "width, as any BMP writer saves it; ImageMagick cannot read this file either\n")
        self.assertEqual(rnz[4:], bytes(GRAY_FILE_BYTES - 4))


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
