"""The grain sweep's verdict: a way of setting the stations is published as best only where
it beats the defaults on every voice, and each way (both stations, the transmitter only, the
receiver only) is judged on the voices' figures for that way alone."""

import unittest

from channel_bench.experiments import DEFAULT_SETTING
from channel_bench.reporting import published, sweep_candidates

D, A, B = DEFAULT_SETTING, (12, 1.0), (16, 1.5)


def fig(mean):
    return {"clean": (mean, 0.5), "0 dB": (mean, 0.3)}


class SweepChoice(unittest.TestCase):
    def test_best_only_where_every_voice_gains(self):
        figures = {}
        for stem, base in (("one", 0.60), ("two", 0.70)):
            figures[(stem, 3, D, D)] = fig(base)
        # A: better on both stations for voice one, worse for voice two; as a transmitter
        # better for both. B: better on both voices as a receiver; missing on voice two on
        # both stations (a refused setting), so not judged there.
        figures[("one", 3, A, A)], figures[("two", 3, A, A)] = fig(0.65), fig(0.68)
        figures[("one", 3, A, D)], figures[("two", 3, A, D)] = fig(0.61), fig(0.72)
        figures[("one", 3, D, B)], figures[("two", 3, D, B)] = fig(0.62), fig(0.71)
        figures[("one", 3, B, B)] = fig(0.9)
        best = published(sweep_candidates(figures, ["one", "two"], 3, [D, A, B]))
        self.assertEqual(sorted(best), ["both stations", "receiver", "transmitter"])
        worst, tx, rx, gains = best["both stations"]
        self.assertEqual((tx, rx), (A, A))
        self.assertAlmostEqual(worst, -0.02)
        self.assertLess(worst, 0)   # not published
        worst, tx, rx, _ = best["transmitter"]
        self.assertEqual((tx, rx), (A, D))
        self.assertAlmostEqual(worst, 0.01)
        worst, tx, rx, _ = best["receiver"]
        self.assertEqual((tx, rx), (D, B))
        self.assertAlmostEqual(worst, 0.01)


if __name__ == "__main__":
    unittest.main()
