"""How the bench reads the speech processor's rows: the SNR up to which it helps counts only
where STOI and ESTOI both rise at every point from the lowest SNR on, the longest run where
both rise, and a transmission's nominal band is SSB's filter or tarvo's narrow band at its
factor."""

import unittest

from channel_bench.reporting import helps_over, helps_up_to
from channel_bench.spectrum import nominal_band


def rows(pairs):
    """(snr, without (stoi, estoi), with (stoi, estoi)) from (snr, stoi gain, estoi gain)."""
    return [(k, (0.5, 0.2), (0.5 + ds, 0.2 + de)) for k, ds, de in pairs]


class ProcessorReading(unittest.TestCase):
    def test_helps_up_to(self):
        cases = [
            ("both rise everywhere", [(-4, .01, .02), (0, .02, .03), (4, .01, .01)], 4),
            ("STOI falls at the top", [(-4, .01, .02), (0, .02, .03), (4, -.01, .01)], 0),
            ("ESTOI level in the middle", [(-4, .01, .02), (0, .02, 0), (4, .01, .01)], -4),
            ("not at the lowest SNR", [(-4, -.001, .02), (0, .02, .03), (4, .01, .01)], None),
        ]
        for name, pairs, expected in cases:
            with self.subTest(name):
                self.assertEqual(helps_up_to(rows(pairs)), expected)

    def test_helps_over_the_longest_run(self):
        cases = [
            ("everywhere", [(-4, .01, .02), (0, .02, .03), (4, .01, .01)], (-4, 4)),
            ("the longer of two runs", [(-8, .01, .01), (-4, -.01, .02), (0, .02, .03),
                                        (4, .01, .01)], (0, 4)),
            ("nowhere", [(-4, -.01, .02), (0, .02, -.03)], None),
        ]
        for name, pairs, expected in cases:
            with self.subTest(name):
                self.assertEqual(helps_over(rows(pairs)), expected)

    def test_nominal_band(self):
        self.assertEqual(nominal_band("SSB, processor"), (300.0, 2700.0))
        self.assertEqual(nominal_band("tarvo 3"), (1400.0, 2100.0))
        self.assertEqual(nominal_band("tarvo 2, processor"), (1225.0, 2275.0))


if __name__ == "__main__":
    unittest.main()
