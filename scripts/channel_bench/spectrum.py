"""What a transmission looks like on the air: its peak-to-average power ratio (of the
analytic signal's envelope), its 99% band (tarvo-measure) and the share of its power
outside its nominal band, to show what the speech processor does to the narrow band."""

import json
import math
import os

from .commands import run
from .experiments import FREQ
from .sound import read_floats


def nominal_band(system):
    """The band a system is meant to occupy: SSB's filter, or tarvo's narrow band (the
    2100 Hz voice band divided by the factor, around the centre)."""
    name = system.split(",")[0]
    if name == "SSB":
        return 300.0, 2700.0
    half = 1050.0 / int(name.split()[1])
    return float(FREQ) - half, float(FREQ) + half


STOP_MARGIN = 1.2             # the band filters' stop edges: their half-width times this


def transmission_figures(bin_dir, path, band):
    """{"papr_db", "band_lo_hz", "band_hi_hz", "outside_db", "spectrum"} of one
    transmission; outside_db is the power beyond the stop edges of band (its half-width
    times STOP_MARGIN around its middle, where the band filters have stopped it) re the
    whole, and spectrum the
    (frequencies, dB) of its Welch power spectrum for the plot. Needs numpy (which
    matplotlib brings); None without it."""
    try:
        import numpy as np
    except ImportError:
        return None
    rate, samples = read_floats(path)
    x = np.asarray(samples, dtype=float)
    spectrum = np.fft.rfft(x)
    gain = np.zeros(len(x))
    gain[0] = 1
    gain[1:(len(x) + 1) // 2] = 2
    if len(x) % 2 == 0:
        gain[len(x) // 2] = 1
    envelope = np.abs(np.fft.ifft(np.concatenate([spectrum, np.zeros(len(x) - len(spectrum))])
                                  * gain))
    power = envelope ** 2
    papr = 10 * math.log10(power.max() / power.mean())
    freqs = np.fft.rfftfreq(len(x), 1 / rate)
    density = np.abs(spectrum) ** 2
    middle, half = (band[0] + band[1]) / 2, (band[1] - band[0]) / 2 * STOP_MARGIN
    inside = (freqs >= middle - half) & (freqs <= middle + half)
    outside = 10 * math.log10(max(density[~inside].sum(), 1e-30) / density.sum())
    # Welch: 4096-point Hann segments, half overlapping, for a readable plot.
    n = 4096
    window = np.hanning(n)
    segments = [x[i:i + n] * window for i in range(0, len(x) - n + 1, n // 2)]
    welch = np.mean([np.abs(np.fft.rfft(s)) ** 2 for s in segments], axis=0)
    welch_db = 10 * np.log10(np.maximum(welch / welch.max(), 1e-12))
    found = json.loads(run([os.path.join(bin_dir, "tarvo-measure"), "--json", path]))
    f = found["files"][0]
    return {"papr_db": papr, "band_lo_hz": f["band_lo_hz"], "band_hi_hz": f["band_hi_hz"],
            "outside_db": outside, "spectrum": (np.fft.rfftfreq(n, 1 / rate), welch_db)}
