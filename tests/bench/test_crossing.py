"""The channel bench's threshold SNR: where a STOI curve reaches a threshold, by linear
interpolation, for the curve shapes a noisy run gives."""

import math
import unittest

from channel_bench import scoring

CASES = [
    # name, points (snr, stoi), threshold, expected SNR (None: never; -inf: at the lowest)
    ("rising", [(-4, 0.4), (0, 0.5), (4, 0.7)], 0.6, 2.0),
    ("exactly on a point", [(-4, 0.4), (0, 0.6), (4, 0.7)], 0.6, 0.0),
    ("never reached", [(-4, 0.2), (0, 0.3), (4, 0.5)], 0.6, None),
    ("above at the lowest SNR", [(-4, 0.65), (0, 0.7), (4, 0.8)], 0.6, -math.inf),
    # A dip below after a first crossing: the SNR from which on it stays above counts.
    ("dip", [(-8, 0.5), (-4, 0.62), (0, 0.58), (4, 0.66)], 0.6, 1.0),
    ("falls below at the top", [(-4, 0.5), (0, 0.7), (4, 0.55)], 0.6, None),
    ("unsorted, a failed point", [(4, 0.7), (0, math.nan), (-4, 0.5)], 0.6, 0.0),
    ("no points", [], 0.6, None),
]


class Crossing(unittest.TestCase):
    def test_cases(self):
        for name, points, threshold, expected in CASES:
            with self.subTest(name):
                got = scoring.crossing(points, threshold)
                if expected is None or expected == -math.inf:
                    self.assertEqual(got, expected)
                else:
                    self.assertAlmostEqual(got, expected)

    def test_text(self):
        self.assertEqual(scoring.crossing_text(None, -20), "-")
        self.assertEqual(scoring.crossing_text(-math.inf, -20), "<=-20")
        self.assertEqual(scoring.crossing_text(2.04, -20), "+2.0")


if __name__ == "__main__":
    unittest.main()
