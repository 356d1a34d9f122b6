#!/usr/bin/python3
"""The picture quality bench's score, on pictures small enough to work out
by hand. Standard library only."""
import math
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import scoring  # noqa: E402


class Light(unittest.TestCase):
    def test_srgb_components_in_linear_light(self):
        # 10 / 255 = 0.03922 is below the knee: / 12.92 = 0.003035. 128 / 255
        # = 0.50196: ((0.50196 + 0.055) / 1.055)^2.4 = 0.52793^2.4 = 0.21586.
        for encoded, linear in [(0, 0.0), (10, 0.003035), (128, 0.21586), (188, 0.50289), (255, 1.0)]:
            self.assertAlmostEqual(scoring.linear_of_encoded(encoded), linear, places=5, msg=encoded)

    def test_luminance_weighs_the_linear_components_by_bt601(self):
        self.assertAlmostEqual(scoring.linear_luminance(255, 0, 0), 0.299)
        self.assertAlmostEqual(scoring.linear_luminance(0, 255, 0), 0.587)
        self.assertAlmostEqual(scoring.linear_luminance(0, 0, 255), 0.114)
        # Weighed after the decoding, not before: 0.299 + 0.114 of red and blue.
        self.assertAlmostEqual(scoring.linear_luminance(255, 0, 255), 0.413)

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


if __name__ == "__main__":
    unittest.main()
