"""The bench's scoring: STOI, ESTOI and delay from tarvo-measure's JSON figures, each
system's points at its own delay, the noise a linear receiver lets through, and the SNR at
which a STOI curve reaches a threshold."""

import concurrent.futures
import json
import math
import operator
import os

from .commands import BenchError, run
from .experiments import Channel
from .scheduler import Progress
from .sound import read_floats


def measure(bin_dir, reference, test, delay=None, voice_bands=False):
    """STOI, ESTOI and the delay of test against reference: the delay found by
    tarvo-measure, or the one given (the system's own, from its no-channel run). With
    voice_bands also STOI and ESTOI over the voice's own bands (378-2400 Hz), as a dict
    {"stoi": .., "estoi": ..} in a fourth place."""
    given = [] if delay is None else ["--delay", "%.6f" % delay]
    # --voice-bands adds the voice-band figure after each standard one; both are told apart
    # by their "bands" key.
    requests = ["--stoi", reference, test, "--estoi", reference, test]
    if voice_bands:
        requests.append("--voice-bands")
    out = run([os.path.join(bin_dir, "tarvo-measure"), "--json"] + requests + given)
    try:
        figures, voice = {}, {}
        for f in json.loads(out)["intelligibility"]:
            (voice if f.get("bands") == "voice" else figures)[f["measure"]] = f
        found = (float(figures["stoi"]["value"]), float(figures["estoi"]["value"]),
                 float(figures["stoi"]["delay_s"]))
        if voice_bands:
            found += ({m: float(voice[m]["value"]) for m in ("stoi", "estoi")},)
        return found
    except (ValueError, KeyError, TypeError):
        raise BenchError("tarvo-measure printed no figures: " + out)


def score(bin_dir, jobs, results, references, failures, voice_bands=False, linear=()):
    """STOI and ESTOI of every received voice. A system's delay is found once, on its run
    without a channel, and every other point of it is scored at that delay: a mistuned or
    fading channel (or a vocoder) decorrelates the waveform that tarvo-measure's delay search
    compares, and a misaligned copy scores too low. The channel itself adds at most the
    fading's 2 ms. linear: the passes for the noise after the receiver (receiver_snrs), not
    scored."""
    def measure_row(row, delay=None):
        try:
            found = measure(bin_dir, references[row["voice"]], row["output"], delay,
                            voice_bands)
            row["stoi"], row["estoi"], row["delay"] = found[:3]
            if voice_bands:
                row["voice_bands"] = found[3]
        except BenchError as error:
            failures.append("%s, %s, %s: %s" % (row["voice"], row["system"],
                                                row["channel"].label(), error))

    scored = [r for r in results if r["output"]]
    # A system's run without a channel (the ceiling, or narrow SSB's clean point) sets its
    # delay; a variant of it with the same transmission ("tarvo 3, AFC off", "tarvo 3,
    # locked") takes its system's. The processor's rows have a clean point of their own.
    ceilings = [r for r in scored if r["channel"] == Channel()]
    progress = Progress(len(scored), "scoring")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for _ in pool.map(measure_row, ceilings):
            progress.step()
        own = {(r["voice"], r["system"]): r["delay"] for r in ceilings}
        rest = [r for r in scored if r["channel"] != Channel()]

        def at_own_delay(row):
            delay = own.get((row["voice"], row["system"]),
                            own.get((row["voice"], row["system"].split(",")[0])))
            measure_row(row, None if delay is None or math.isnan(delay) else delay)

        for _ in pool.map(at_own_delay, rest):
            progress.step()
    receiver_snrs(results, ceilings, linear)


def receiver_snrs(results, ceilings, linear=()):
    """The noise each receiver lets through (rx_snr on the SNR points), for the systems whose
    receiver is linear in its input (SSB's filter, tarvo's overlap-add), against their own
    output with no channel. tarvo's receive pass with its frequency correction on is not
    such a receiver: on a tuned signal in noise the correction can settle a few hertz off,
    which shifts the restored voice by the factor times that and leaves no sample of it where
    the clean output has it. Where linear holds tarvo's receive passes with the correction
    off (experiment "noise", system "tarvo F, AFC off": no channel and the SNR points), tarvo's
    figure is theirs."""
    clean_out = {(r["voice"], r["system"]): r["output"] for r in ceilings
                 if r["experiment"] == "ceiling"}
    plain = {}
    for row in linear:
        if row["output"]:
            plain[(row["voice"], row["system"].split(",")[0], row["channel"].snr)] = row["output"]
    for row in results:
        if row["experiment"] != "snr" or not row["output"] or row["system"].startswith("FreeDV"):
            continue
        key = (row["voice"], row["system"])
        if any(k[:2] == key for k in plain):
            # Only from the passes without the correction (none where one failed).
            if row["channel"].power != "average":
                continue
            clean, noisy = plain.get(key + (None,)), plain.get(key + (row["channel"].snr,))
        else:
            clean, noisy = clean_out.get(key), row["output"]
        if clean and noisy:
            row["rx_snr"] = output_snr(clean, noisy)


def dot(a, b):
    return math.fsum(map(operator.mul, a, b))


def output_snr(clean_path, noisy_path):
    """The SNR of a receiver's output in dB: its output with noise against its output without,
    both from one deterministic chain (so at one delay). Each output was brought to a -1 dBFS
    peak, so the clean output is first scaled by least squares; what remains is the noise
    and whatever the noise changed."""
    clean, noisy = read_floats(clean_path)[1], read_floats(noisy_path)[1]
    n = min(len(clean), len(noisy))
    clean, noisy = clean[:n], noisy[:n]
    clean_power = dot(clean, clean)
    gain = dot(noisy, clean) / max(clean_power, 1e-30)
    rest = dot(noisy, noisy) - 2 * gain * dot(noisy, clean) + gain * gain * clean_power
    return 10 * math.log10(gain * gain * clean_power / max(rest, 1e-30))


def crossing(points, threshold):
    """The SNR from which on the figure stays at or above threshold, by linear interpolation
    between the two points around the last upward crossing. points: (snr, figure) pairs.
    None when the figure at the highest SNR is below it; -inf when no point is below it."""
    points = sorted((s, v) for s, v in points if v is not None and not math.isnan(v))
    if not points or points[-1][1] < threshold:
        return None
    for i in range(len(points) - 1, 0, -1):
        (s0, v0), (s1, v1) = points[i - 1], points[i]
        if v0 < threshold:
            return s0 + (threshold - v0) * (s1 - s0) / (v1 - v0)
    return -math.inf


def crossing_text(value, lowest):
    if value is None:
        return "-"
    if value == -math.inf:
        return "<=%+g" % lowest
    return "%+.1f" % value
