#!/usr/bin/python3
"""The test card (examples/testcard.bmp) on the display, worked out from its design.

Converts the card with the built velmorn and checks the page image against
what the card was drawn to show, without comparing with any recorded output.

The layout (coordinates, sizes, greys, the glyphs) is imported from
examples/make_samples.py, the one place where the card is laid out, so
that moving an element does not need a second copy of its coordinates
kept in step here. The drawing functions are not used: what each element
must look like on the display is stated again below, from the rules of
docs/rnz-format.md (BT.601 luminance truncated, eight levels over the
window's range, level L set in L + 1 planes, the mosaic of planes, bit 0
the top row of a page), so a card drawn against its own layout, or a
converter that breaks those rules, fails here. Needs only the standard
library (make_samples.py imports Pillow only when it draws).
"""
import argparse
import itertools
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ARGS = None
card = None  # the make_samples module


def luminance(red, green, blue):
    """BT.601, 0.299 R + 0.587 G + 0.114 B in doubles, truncated (docs/rnz-format.md)."""
    return int(0.299 * red + 0.587 * green + 0.114 * blue)


def planes_for(y):
    """Planes set for a pixel of luminance y in a window of range 0..255."""
    step = 255 >> 3  # (max - min) & 0xFF, divided by 8: 31
    level = 7 - y // step
    return level + 1 if level >= 1 else 0


class TestCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bmp = (Path(ARGS.examples) / "testcard.bmp").read_bytes()
        with tempfile.TemporaryDirectory() as work:
            rnz = Path(work) / "testcard.rnz"
            cls.run_result = subprocess.run(
                [ARGS.velmorn, str(Path(ARGS.examples) / "testcard.bmp"), str(rnz)],
                capture_output=True)
            cls.rnz = rnz.read_bytes() if rnz.exists() else b""

    def bit(self, column, row):
        """Pixel (column, row) of the 306x192 mosaic: bit row mod 8 of its page's byte."""
        return self.rnz[4 + (row // 8) * 306 + column] >> (row % 8) & 1

    def planes(self, x, y):
        """The planes of the eight that set window pixel (x, y)."""
        return sum(self.bit(x + 102 * (k // 3), y + 64 * (k % 3)) for k in range(8))

    def shows(self, x, y):
        """What the display shows at (x, y): 'ink' (all 8 planes), 'paper' (none), or the count."""
        n = self.planes(x, y)
        return {8: "ink", 0: "paper"}.get(n, n)

    # The picture itself.

    def test_bmp_is_24_bit_bottom_up_uncompressed_with_a_40_byte_header(self):
        b = self.bmp
        self.assertEqual(b[:2], b"BM")
        size, offset, header = struct.unpack_from("<I4xII", b, 2)
        width, height, planes, bits, compression = struct.unpack_from("<iiHHI", b, 18)
        self.assertEqual((size, offset, header), (len(b), 54, 40))
        self.assertEqual((width, height, planes, bits, compression), (card.W, card.H, 1, 24, 0))
        self.assertEqual((card.W, card.H), (102, 64))
        self.assertEqual(len(b), 54 + 308 * 64)  # rows of 306 bytes padded to 308

    def test_wedge_greys_are_pure_and_in_the_middle_of_their_bands(self):
        for step, grey in enumerate(card.WEDGE_GREYS):
            x = card.WEDGE_LEFT + step * card.PATCH_WIDTH
            pixel = self.pixel_of_bmp(x, card.WEDGE_TOP)
            self.assertEqual(pixel, (grey, grey, grey), f"step {step}")
            # Band k of the 31-wide levels is 31k .. 31k + 30, its middle 31k + 15.
            y = luminance(grey, grey, grey)
            middle = 31 * step + 15
            self.assertLessEqual(abs(y - middle), 1, f"step {step}: grey {grey} weighs {y}, band middle {middle}")

    def pixel_of_bmp(self, x, y):
        row = card.H - 1 - y  # bottom-up
        at = 54 + row * 308 + 3 * x
        blue, green, red = self.bmp[at:at + 3]
        return (red, green, blue)

    # The conversion.

    def test_conversion_is_complete_and_of_the_eight_plane_kind(self):
        result = self.run_result
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")  # a well-formed file: no warning
        # Black and white are on the card, so the range is the full one.
        self.assertIn(b" Min Palet 0x00000000  Max Palet 0x00ffffff\n", result.stdout)
        self.assertEqual(len(self.rnz), 7348)
        self.assertEqual(self.rnz[:4], bytes([0x32, 0x01, 0xC0, 0x00]))
        self.assertTrue(all(self.bit(X, Y) == 0 for X in range(204, 306) for Y in range(128, 192)),
                        "the tile of no plane is not zero")

    def test_wedge_steps_set_8_7_6_5_4_3_2_and_0_planes(self):
        worked_out = [planes_for(luminance(g, g, g)) for g in card.WEDGE_GREYS]
        self.assertEqual(worked_out, [8, 7, 6, 5, 4, 3, 2, 0])
        self.assertEqual(list(card.WEDGE_PLANES), worked_out, "the labels under the wedge")
        for step, expected in enumerate(worked_out):
            left = card.WEDGE_LEFT + step * card.PATCH_WIDTH
            counts = {self.planes(x, y)
                      for x in range(left, left + card.PATCH_WIDTH)
                      for y in range(card.WEDGE_TOP, card.WEDGE_TOP + card.PATCH_HEIGHT)}
            self.assertEqual(counts, {expected}, f"wedge step {step}")

    def test_everything_but_the_wedge_is_ink_or_paper(self):
        wedge_x = range(card.WEDGE_LEFT, card.WEDGE_LEFT + len(card.WEDGE_GREYS) * card.PATCH_WIDTH)
        wedge_y = range(card.WEDGE_TOP, card.WEDGE_TOP + card.PATCH_HEIGHT)
        for x, y in itertools.product(range(card.W), range(card.H)):
            if x in wedge_x and y in wedge_y:
                continue
            self.assertIn(self.planes(x, y), (0, 8), f"pixel ({x}, {y})")
        # The wedge's frame shows the patch of no planes on the white card.
        for x in range(wedge_x.start - 1, wedge_x.stop + 1):
            self.assertEqual(self.shows(x, wedge_y.start - 1), "ink", f"frame top at x {x}")
            self.assertEqual(self.shows(x, wedge_y.stop), "ink", f"frame bottom at x {x}")
        for y in range(wedge_y.start - 1, wedge_y.stop + 1):
            self.assertEqual(self.shows(wedge_x.start - 1, y), "ink", f"frame left at y {y}")
            self.assertEqual(self.shows(wedge_x.stop, y), "ink", f"frame right at y {y}")

    def test_page_top_ticks_are_set_at_rows_8p_and_clear_below(self):
        self.assertEqual(list(card.TICK_ROWS), [0, 8, 16, 24, 32, 40, 48, 56])
        self.assertEqual(list(card.TICK_COLUMNS), [0, 1, 2, 3, 98, 99, 100, 101])
        for p in range(8):
            for x in card.TICK_COLUMNS:
                self.assertEqual(self.planes(x, 8 * p), 8, f"tick of page {p} at x {x}")
                # Right below the tick, and down to the next page's top: clear.
                for y in range(8 * p + 1, 8 * p + 8):
                    self.assertEqual(self.planes(x, y), 0, f"page {p}: row {y} at x {x}")
                # So in the page's byte (plane 0) the tick is bit 0 alone, not bit 7.
                self.assertEqual(self.rnz[4 + p * 306 + x], 0x01, f"page {p}, byte {x}")

    def corner_pattern(self, name):
        left, top, _ = card.CORNERS[name]
        size = card.CORNER_SIZE
        return tuple(tuple(self.shows(left + dx, top + dy) == "ink" for dx in range(size))
                     for dy in range(size))

    def test_corner_marks_are_as_designed_and_top_left_stands_out(self):
        size, last = card.CORNER_SIZE, card.CORNER_SIZE - 1
        self.assertEqual(size, 8, "a corner mark is one page tall")
        self.assertEqual(card.CORNERS["top-left"][:2], (card.CORNER_INSET, 0))
        self.assertEqual(card.CORNERS["bottom-right"][:2], (card.W - card.CORNER_INSET - size, card.H - size))
        t, d = card.BRACKET_THICKNESS, card.DOT_SIZE
        designed = {  # restated: which pixels of the 8x8 cell are ink
            "top-left": lambda dx, dy: True,  # solid
            "top-right": lambda dx, dy: dx in (0, last) or dy in (0, last),  # outline
            "bottom-left": lambda dx, dy: dx < t or dy > last - t,  # L along the left and bottom
            "bottom-right": lambda dx, dy: dx > last - d and dy > last - d,  # small square, outer corner
        }
        patterns = {}
        for name, rule in designed.items():
            expected = tuple(tuple(rule(dx, dy) for dx in range(size)) for dy in range(size))
            patterns[name] = self.corner_pattern(name)
            self.assertEqual(patterns[name], expected, name)
        inked = {name: sum(map(sum, pattern)) for name, pattern in patterns.items()}
        self.assertEqual(inked["top-left"], 64)
        self.assertTrue(all(inked[name] < 64 for name in inked if name != "top-left"), inked)
        # Distinct as drawn, and distinct when each is turned to the top-left
        # corner's orientation, as a mirrored or upside-down display would show them.
        self.assertEqual(len(set(patterns.values())), 4)
        mirror = lambda p: tuple(row[::-1] for row in p)
        flip = lambda p: p[::-1]
        turned = {patterns["top-left"], mirror(patterns["top-right"]),
                  flip(patterns["bottom-left"]), flip(mirror(patterns["bottom-right"]))}
        self.assertEqual(len(turned), 4)

    def ink_run_through_centre(self, y):
        """The columns of the run of ink through the arrow's centre on row y."""
        x0 = card.CENTRE
        if self.shows(x0, y) != "ink":
            return range(x0, x0)
        left = right = x0
        while left > 0 and self.shows(left - 1, y) == "ink":
            left -= 1
        while right < card.W - 1 and self.shows(right + 1, y) == "ink":
            right += 1
        return range(left, right + 1)

    def test_arrow_points_up(self):
        tip, tail, head = card.ARROW_TIP_Y, card.ARROW_TAIL_Y, card.ARROW_HEAD_ROWS
        self.assertLess(tip + head, tail)
        self.assertEqual(len(self.ink_run_through_centre(tip - 1)), 0, "above the tip")
        self.assertEqual(len(self.ink_run_through_centre(tail + 1)), 0, "below the tail")
        widths = [len(self.ink_run_through_centre(y)) for y in range(tip, tail + 1)]
        # Restated: a one-pixel tip widening by two a row, then the shaft.
        expected = [2 * k + 1 for k in range(head)] + [card.ARROW_SHAFT_WIDTH] * (tail + 1 - tip - head)
        self.assertEqual(widths, expected)
        for y in range(tip, tail + 1):
            run = self.ink_run_through_centre(y)
            self.assertEqual(run.start + run.stop - 1, 2 * card.CENTRE, f"row {y} is not centred")
        # The tip, the arrow's narrow end, is above its tail, and the widest
        # row (the head's base) lies in the upper part of the arrow.
        widest = tip + widths.index(max(widths))
        self.assertLess(tip, widest)
        self.assertLess(widest, (tip + tail) / 2)
        self.assertGreater(max(widths), card.ARROW_SHAFT_WIDTH)

    def test_lettering_reads_top_in_the_first_page(self):
        self.assertEqual(card.TITLE, "TOP")
        self.assertLessEqual(card.TITLE_TOP + card.LETTER_HEIGHT, 8)
        for i, letter in enumerate(card.TITLE):
            left = card.TITLE_LEFT + i * (card.LETTER_WIDTH + card.LETTER_GAP)
            for dy, line in enumerate(card.FONT[letter]):
                drawn = "".join("#" if self.shows(left + dx, card.TITLE_TOP + dy) == "ink" else "."
                                for dx in range(card.LETTER_WIDTH))
                self.assertEqual(drawn, line, f"{letter}, row {dy}")


def main():
    global ARGS, card
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velmorn", required=True, help="the built velmorn")
    parser.add_argument("--examples", required=True, help="the examples folder")
    ARGS, rest = parser.parse_known_args()
    sys.path.insert(0, os.path.abspath(ARGS.examples))
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import make_samples
    card = make_samples
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
