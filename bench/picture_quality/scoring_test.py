#!/usr/bin/python3
"""The picture quality bench's score and its fitted picture, on pictures
small enough to work out by hand. Standard library only."""
import math
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import fitting  # noqa: E402
import scoring  # noqa: E402


class Light(unittest.TestCase):
    def test_srgb_components_in_linear_light(self):
        # 10 / 255 = 0.03922 is below the knee: / 12.92 = 0.003035. 128 / 255
        # = 0.50196: ((0.50196 + 0.055) / 1.055)^2.4 = 0.52793^2.4 = 0.21586.
        for encoded, linear in [(0, 0.0), (10, 0.003035), (128, 0.21586), (188, 0.50289), (255, 1.0)]:
            self.assertAlmostEqual(scoring.linear_of_encoded(encoded), linear, places=5, msg=encoded)

    def test_luminance_weighs_the_linear_components_by_their_primaries(self):
        self.assertAlmostEqual(scoring.linear_luminance(255, 0, 0), 0.2126)
        self.assertAlmostEqual(scoring.linear_luminance(0, 255, 0), 0.7152)
        self.assertAlmostEqual(scoring.linear_luminance(0, 0, 255), 0.0722)
        self.assertAlmostEqual(scoring.linear_luminance(255, 255, 255), 1.0)
        # Weighed after the decoding, not before: red 128 is 0.21586 in
        # linear light, and blue 255 adds its whole weight.
        self.assertAlmostEqual(scoring.linear_luminance(128, 0, 255), 0.2126 * 0.21586 + 0.0722, places=5)

    def test_lightness(self):
        # 116 x 0.18^(1/3) - 16 = 116 x 0.56462 - 16 = 49.496; below
        # (6/29)^3 = 0.008856 the line 903.3 Y: 0.001 gives 0.9033.
        for luminance, expected in [(0.0, 0.0), (0.001, 0.9033), (0.18, 49.496), (0.5, 76.069), (1.0, 100.0)]:
            self.assertAlmostEqual(scoring.lightness(luminance), expected, places=3, msg=luminance)


class Blur(unittest.TestCase):
    def test_one_pixel_spreads_as_a_gaussian_of_sigma_1(self):
        # A pixel of 1 in the middle of 13 x 13, far enough from the edges
        # that no tap it reaches is cut: the taps are exp(-d^2 / 2) for
        # d = -3..3, 1 + 2 (0.60653 + 0.13534 + 0.01111) = 2.50596 in all.
        # The middle gets (1 / 2.50596)^2 = 0.15924, its right neighbour
        # 0.60653 times that, 0.09658, and a diagonal one 0.60653^2 times,
        # 0.05858; 4 pixels away nothing.
        values = [0.0] * 169
        values[84] = 1.0
        _, _, blurred = scoring.blur((13, 13, values))
        self.assertAlmostEqual(blurred[84], 0.15924, places=5)
        self.assertAlmostEqual(blurred[85], 0.09658, places=5)
        self.assertAlmostEqual(blurred[98], 0.05858, places=5)
        self.assertAlmostEqual(blurred[88], 0.0)
        self.assertAlmostEqual(sum(blurred), 1.0)

    def test_edges_weigh_up_the_taps_inside(self):
        # A flat picture stays flat up to its edges; at the left edge of a
        # step from 0 to 1 at x = 1, pixel 0 takes 0 and its taps at d = 1,
        # 2, 3 from the 1s: (0.60653 + 0.13534 + 0.01111) / 1.75298 = 0.42954.
        _, _, flat = scoring.blur((5, 4, [0.25] * 20))
        for value in flat:
            self.assertAlmostEqual(value, 0.25)
        _, _, step = scoring.blur((6, 1, [0.0, 1.0, 1.0, 1.0, 1.0, 1.0]))
        self.assertAlmostEqual(step[0], 0.42954, places=5)


class Score(unittest.TestCase):
    def test_the_rms_of_lightness_after_the_blur(self):
        picture = (4, 3, [0.5] * 12)
        self.assertEqual(scoring.score(picture, picture), 0.0)
        # Flat pictures stay flat: L* 76.069 against 49.496.
        self.assertAlmostEqual(scoring.score(picture, (4, 3, [0.18] * 12)), 26.573, places=3)
        # A checkerboard of 0 and 1 blurs to nearly 0.5 everywhere, and
        # scores far closer to flat 0.5 than either of its colours does.
        board = (8, 8, [float((x + y) % 2) for y in range(8) for x in range(8)])
        close = scoring.score(board, (8, 8, [0.5] * 64))
        self.assertLess(close, 3.0)
        self.assertGreater(scoring.score((8, 8, [1.0] * 64), (8, 8, [0.5] * 64)), 23.0)

    def test_the_score_is_in_linear_light(self):
        # Half the pixels black, half white, matches linear 0.5, not the
        # encoded middle gray (linear 0.216).
        board = (8, 8, [float((x + y) % 2) for y in range(8) for x in range(8)])
        self.assertLess(scoring.score(board, (8, 8, [0.5] * 64)),
                        scoring.score(board, (8, 8, [scoring.linear_of_encoded(128)] * 64)) / 5)

    def test_pictures_of_two_sizes_are_refused(self):
        with self.assertRaises(ValueError):
            scoring.score((2, 2, [0.0] * 4), (4, 1, [0.0] * 4))


def rgba(width, height, colour_at):
    return bytes(v for y in range(height) for x in range(width) for v in colour_at(x, y))


BLACK, WHITE = (0, 0, 0, 255), (255, 255, 255, 255)


class Fit(unittest.TestCase):
    def test_where_a_picture_lies_once_fitted(self):
        # 360 x 240 fits at 64 / 240 of its size, 96 x 64, three columns of
        # white on either side; 51 x 16 at twice, 16 rows above and below.
        for size, rectangle in [((408, 256), (0, 0, 102, 64)), ((360, 240), (3, 0, 96, 64)),
                                ((51, 16), (0, 16, 102, 32)), ((4000, 10), (0, 31, 102, 1))]:
            self.assertEqual(fitting.fit_rectangle(*size), rectangle, size)

    def test_each_pixel_is_the_mean_of_the_light_it_covers(self):
        cases = [
            # One-pixel checks of black and white halved: half the light
            # (the mean of the encoded values, 128, would be 0.216).
            ("checks halved", 204, 128, lambda x, y: WHITE if (x + y) % 2 else BLACK, 0.5),
            # Columns black, white, black at two thirds: each pixel covers
            # a black column and half a white one, a third of the light.
            ("a column and a half", 153, 96, lambda x, y: WHITE if x % 3 == 1 else BLACK, 1 / 3),
            # Black at opacity 128 lets 127/255 of the white behind through.
            ("half-opaque black", 102, 64, lambda x, y: (0, 0, 0, 128), 127 / 255),
            # A transparent pixel's colour adds nothing.
            ("clear black", 102, 64, lambda x, y: (0, 0, 0, 0), 1.0),
            # Gray 128 stays itself at 1:1.
            ("1:1", 102, 64, lambda x, y: (128, 128, 128, 255), scoring.linear_of_encoded(128)),
        ]
        for label, width, height, colour_at, light in cases:
            size_x, size_y, values = fitting.fitted(width, height, rgba(width, height, colour_at))
            self.assertEqual((size_x, size_y, len(values)), (102, 64, 6528), label)
            for value in values:
                self.assertAlmostEqual(value, light, places=9, msg=label)

    def test_the_white_around_a_narrow_picture(self):
        # 51 x 64 stands at 1:1 from column 25: black there, white around.
        _, _, values = fitting.fitted(51, 64, rgba(51, 64, lambda x, y: BLACK))
        for x in (0, 24, 25, 75, 76, 101):
            self.assertEqual(values[10 * 102 + x], 0.0 if 25 <= x < 76 else 1.0, x)


if __name__ == "__main__":
    unittest.main()
