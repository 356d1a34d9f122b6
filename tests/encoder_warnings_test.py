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
Files of ImageMagick and Pillow whose bfSize the test changes (without
the row padding, 0, a row short, larger than the file) and that it turns
top-down are named, and each fix, typed as it stands (ImageMagick's
options after `convert IN.bmp`, or its whole command line, or Pillow's),
writes a file that converts without a warning to the picture drawn.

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


def fixes_of(warning_line, tool):
    """The words of each of the fix's "(TOOL: ...)", split as a shell splits
    them: each ends at the first parenthesis outside quotes that closes none
    opened inside it, or at a semicolon outside quotes."""
    found = []
    start = warning_line.find(f"({tool}: ")
    while start >= 0:
        text = warning_line[start + len(tool) + 3:]
        quote, depth = None, 0
        for end, character in enumerate(text):
            if quote:
                quote = None if character == quote else quote
            elif character in "'\"":
                quote = character
            elif character == "(":
                depth += 1
            elif character == ")" and depth > 0:
                depth -= 1
            elif character in ");":
                found.append(shlex.split(text[:end]))
                break
        else:
            raise AssertionError(f"a {tool} fix is not closed in: {warning_line}")
        start = warning_line.find(f"({tool}: ", start + 1)
    if not found:
        raise AssertionError(f"no {tool} fix in: {warning_line}")
    return found


def imagemagick_fixes(warning_line):
    """The options of each of the fix's "(ImageMagick: ...)", OUT.bmp at
    the end of each, or its whole command line where it names convert
    itself."""
    return fixes_of(warning_line, "ImageMagick")


def shown(rnz):
    """What the display shows of each pixel of a page image's window: the
    share of its planes it is set in, 0 white to 1 black, rows top first."""
    width, = struct.unpack_from("<H", rnz)
    planes = 1 if width == 102 else 8

    def is_set(x, y):
        return rnz[4 + (y // 8) * width + x] >> (y % 8) & 1

    return [[sum(is_set(102 * (k // 3) + x, 64 * (k % 3) + y) for k in range(planes)) / planes for x in range(102)]
            for y in range(64)]


# The pictures of the bfSize and top-down tests: white, and black on
# columns 5 to 14 of rows 5 to 11, counted from the top-left.
SQUARE = (5, 5, 14, 11)


def square_shown():
    """What the display must show of SQUARE: it black, the rest white."""
    left, top, right, bottom = SQUARE
    return [[1.0 if left <= x <= right and top <= y <= bottom else 0.0 for x in range(102)] for y in range(64)]


def with_bfsize_of(bmp, change):
    """The BMP `bmp` with its bfSize made change(bfSize, bfOffBits, height,
    stored row)."""
    data = bytearray(bmp)
    size, _, off_bits = struct.unpack_from("<III", data, 2)
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    struct.pack_into("<I", data, 2, change(size, off_bits, height, stored_row(width, bits)))
    return bytes(data)


def top_down(bmp):
    """A bottom-up BMP stored top-down: its rows reversed, its height negated."""
    off_bits, = struct.unpack_from("<I", bmp, 10)
    _, width, height, _, bits = struct.unpack_from("<IiiHH", bmp, 14)
    row = stored_row(width, bits)
    rows = [bmp[off_bits + y * row:off_bits + (y + 1) * row] for y in range(height)]
    header = bytearray(bmp[:off_bits])
    struct.pack_into("<i", header, 22, -height)
    return bytes(header) + b"".join(reversed(rows))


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
        WHICH) ImageMagick command, OUT.bmp as TARGET; or its whole command
        line, IN.bmp as SOURCE, where it names convert itself."""
        words = [word.replace("OUT.bmp", target) for word in imagemagick_fixes(warning_line)[which]]
        self.assertTrue(words[-1].endswith(target), "the fix ends with the file it writes")
        if words[0] == "convert":
            self.assertIn("IN.bmp", words, "a whole command line names the file it reads")
            self.convert(*[source if word == "IN.bmp" else word for word in words[1:]])
        else:
            self.convert(source, *words)

    def apply_pillow_fix(self, warning_line, source, target):
        """Runs the fix's "(Pillow: python3 ...)", IN.bmp as SOURCE and
        OUT.bmp as TARGET, with the Python that runs this test."""
        words = fixes_of(warning_line, "Pillow")[0]
        self.assertEqual(words[0], "python3")
        words = [word.replace("IN.bmp", source).replace("OUT.bmp", target) for word in words[1:]]
        subprocess.run([sys.executable, *words], cwd=self.dir, check=True, capture_output=True)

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

    def square_bmp(self, name, maker, width=30, height=20):
        """SQUARE on white, width x height, written by ImageMagick as a
        24-bit BMP ("magick") or by Pillow at 8 bits ("pillow-8") or 1 bit
        ("pillow-1")."""
        if maker == "magick":
            left, top, right, bottom = SQUARE
            self.convert("-size", f"{width}x{height}", "xc:white", "-fill", "black", "-draw",
                         f"rectangle {left},{top} {right},{bottom}", "-type", "truecolor", "-compress", "none",
                         f"BMP3:{name}")
        else:
            from PIL import Image, ImageDraw
            picture = Image.new("L" if maker == "pillow-8" else "1", (width, height), 255)
            ImageDraw.Draw(picture).rectangle(SQUARE, fill=0)
            picture.save(self.dir / name)
        return (self.dir / name).read_bytes()

    def test_a_wrong_bfsize_is_named_and_its_fix_as_typed_reads_the_picture_right(self):
        # bfSize, changed from the file's true length; the warning's fix,
        # followed as it stands, writes a file that converts without a
        # warning to the picture drawn.
        rows_outside = ("velmorn : {0}: warning: rows of the window lie outside the file or before its start, and "
                        "their bytes read as 0; ")
        small = ("its bfSize is too small for its rows: save it again, before any other fix (ImageMagick: convert "
                 "-define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)\n")
        large = ("if the file is cut short, write it again in full; if it is whole, its bfSize is too large and "
                 "ImageMagick refuses it: save it again, before any other fix (Pillow: python3 -c \"from PIL import "
                 "Image; Image.open('IN.bmp').save('OUT.bmp')\")\n")
        before = ("velmorn : {0}: warning: rows of the window start before bfOffBits, inside the header or the "
                  "palette (bfSize may leave out the row padding), so the picture comes out shifted; save it again "
                  "with a bfSize that counts the padding of every row, before any other fix (ImageMagick: convert "
                  "-define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)\n")
        cases = (
            # 30 pixels of 24 bits are 90 bytes, in rows of 92.
            ("unpadded.bmp", "magick", lambda size, off, height, row: off + height * 90, before, "ImageMagick"),
            ("zero.bmp", "pillow-8", lambda size, off, height, row: 0, rows_outside + small + before, "ImageMagick"),
            ("row-short.bmp", "magick", lambda size, off, height, row: size - row, rows_outside + small + before,
             "ImageMagick"),
            ("larger.bmp", "magick", lambda size, off, height, row: size + 3, rows_outside + large, "Pillow"),
            ("larger-1-bit.bmp", "pillow-1", lambda size, off, height, row: size + 1000, rows_outside + large,
             "Pillow"),
        )
        for name, maker, change, expected, tool in cases:
            with self.subTest(name):
                (self.dir / name).write_bytes(with_bfsize_of(self.square_bmp(name, maker), change))
                status, stderr, misread = self.velmorn(name)
                self.assertEqual(status, 0)
                self.assertEqual(stderr, expected.format(name))
                self.assertNotEqual(shown(misread), square_shown(), "the file as it stands is misread")

                fixed = "fixed-" + name
                first_warning = stderr.splitlines()[0]
                if tool == "ImageMagick":
                    self.apply_fix(first_warning, name, fixed)
                else:
                    self.apply_pillow_fix(first_warning, name, fixed)
                status, stderr, rnz = self.velmorn(fixed)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(shown(rnz), square_shown())

    def test_a_file_cut_short_is_not_read_by_the_fix_of_a_bfsize_too_large(self):
        # Of a file that lacks its last rows, the fix's first words hold:
        # Pillow refuses to save what is not there.
        data = self.square_bmp("whole.bmp", "magick")
        (self.dir / "cut.bmp").write_bytes(data[:-200])
        status, stderr, _ = self.velmorn("cut.bmp")
        self.assertEqual(status, 0)
        self.assertIn("if the file is cut short, write it again in full", stderr)
        with self.assertRaises(subprocess.CalledProcessError):
            self.apply_pillow_fix(stderr, "cut.bmp", "fixed.bmp")

    def test_the_fix_of_a_bfsize_too_small_comes_before_the_fix_of_a_picture_larger_than_the_display(self):
        # 301x40 at 24 bits: 903 bytes of pixels in rows of 904, bfSize
        # without the padding. ImageMagick reads the file only by the
        # bfSize warning's command; the file it writes then gets the note
        # of its size alone, whose fit converts without a warning.
        name = "wide.bmp"
        (self.dir / name).write_bytes(with_bfsize_of(self.square_bmp(name, "magick", 301, 40),
                                                     lambda size, off, height, row: off + height * 903))
        status, stderr, _ = self.velmorn(name)
        self.assertEqual(status, 0)
        rows_before, crop = stderr.splitlines(keepends=True)
        self.assertIn("warning: rows of the window start before bfOffBits", rows_before)
        self.assertEqual(crop, crop_note(name, 301, 40))
        with self.assertRaises(subprocess.CalledProcessError):
            self.apply_fix(crop, name, "fitted.bmp")

        self.apply_fix(rows_before, name, "sized.bmp")
        status, stderr, rnz = self.velmorn("sized.bmp")
        self.assertEqual((status, stderr), (0, crop_note("sized.bmp", 301, 40)))
        self.assertEqual(shown(rnz), square_shown())
        self.apply_fix(stderr, "sized.bmp", "fitted.bmp")
        self.assertEqual(self.velmorn("fitted.bmp")[:2], (0, ""))

    def test_a_top_down_file_is_named_and_its_fix_converts_it_bottom_up(self):
        # No encoder here writes top-down rows: the test turns theirs over.
        for name, maker in (("top-down-24.bmp", "magick"), ("top-down-8.bmp", "pillow-8"),
                            ("top-down-1.bmp", "pillow-1")):
            with self.subTest(name):
                (self.dir / name).write_bytes(top_down(self.square_bmp(name, maker)))
                status, stderr, rnz = self.velmorn(name)
                self.assertEqual(status, 0)
                self.assertEqual(stderr, f"velmorn : {name}: warning: the rows are stored top-down (negative "
                                         "height) and are not read; save it bottom-up, with a positive height, as "
                                         "most BMP writers do (ImageMagick: -compress none BMP3:OUT.bmp)\n")
                self.assertEqual(rnz[4:], bytes(len(rnz) - 4), "no row is read: a blank page image")

                fixed = "fixed-" + name
                self.apply_fix(stderr, name, fixed)
                self.assertGreater(header_fields(self.dir / fixed)[2], 0, "stored bottom-up")
                status, stderr, rnz = self.velmorn(fixed)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(shown(rnz), square_shown())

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
