"""The grain sweep's verdict: a way of setting the stations is published as best only where
it beats the defaults on every voice, and each way (both stations, the transmitter only, the
receiver only, a transmitter setting with another receiver setting) is judged on the voices'
figures for that way alone; the pairs tried are those of the best one-sided settings."""

import unittest

from channel_bench.experiments import DEFAULT_SETTING
from channel_bench.reporting import best_sides, published, sweep_candidates

D, A, B, C = DEFAULT_SETTING, (12, 1.0), (16, 1.5), (8, 1.25)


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

    def test_pairs_judged_on_every_voice(self):
        figures = {}
        for stem, base in (("one", 0.60), ("two", 0.70)):
            figures[(stem, 3, D, D)] = fig(base)
        # One-sided: A and C gain as transmitters (C less on its worse voice), B as a receiver
        # on voice one only, C as a receiver on both.
        for tx, rx, one, two in ((A, D, 0.63, 0.71), (C, D, 0.64, 0.705), (B, D, 0.5, 0.9),
                                 (D, B, 0.7, 0.69), (D, C, 0.61, 0.702), (D, A, 0.55, 0.8)):
            figures[("one", 3, tx, rx)], figures[("two", 3, tx, rx)] = fig(one), fig(two)
        self.assertEqual(best_sides(figures, ["one", "two"], 3, [D, A, B, C], 2),
                         ([A, C], [C, B]))
        # The pairs: A with C beats the defaults on both voices, C with B on one only, A with
        # B has no figure on voice two (a refused setting) and is not judged.
        figures[("one", 3, A, C)], figures[("two", 3, A, C)] = fig(0.62), fig(0.75)
        figures[("one", 3, C, B)], figures[("two", 3, C, B)] = fig(0.8), fig(0.69)
        figures[("one", 3, A, B)] = fig(0.95)
        pairs = [c for c in sweep_candidates(figures, ["one", "two"], 3, [D, A, B, C])
                 if c[0] == "pair"]
        self.assertEqual(sorted((tx, rx) for _, tx, rx, _ in pairs), sorted([(A, C), (C, B)]))
        worst, tx, rx, gains = published(pairs)["pair"]
        self.assertEqual((tx, rx), (A, C))
        self.assertAlmostEqual(worst, 0.02)
        self.assertAlmostEqual(gains["two"], 0.05)


if __name__ == "__main__":
    unittest.main()
