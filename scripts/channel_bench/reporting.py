"""The bench's reports: the table of each voice and the sweep's table (text), every figure
as CSV, and the three plots of each voice (where matplotlib is installed)."""

import csv
import math
import os

from .experiments import (FADING_SNRS, FADINGS, OFFSET_SNR, OFFSETS, SNRS, SWEEP_SNR, THRESHOLDS,
                          systems_of)
from .scoring import crossing, crossing_text


def point(results, stem, experiment, system, **match):
    for row in results:
        c = row["channel"]
        if (row["voice"], row["experiment"], row["system"]) == (stem, experiment, system) and \
                all(getattr(c, k) == v for k, v in match.items()):
            return row
    return None


def figure(results, stem, experiment, system, **match):
    """(stoi, estoi) of one point, or (nan, nan)."""
    row = point(results, stem, experiment, system, **match)
    return (row["stoi"], row["estoi"]) if row else (math.nan, math.nan)


def number(value):
    return "   -  " if math.isnan(value) else "%6.3f" % value


def voice_table(results, stem, seconds, args):
    systems = systems_of(args)
    out = []
    head = "".join("  %-14s" % s for s in systems)
    sub = "".join("    STOI  ESTOI " for _ in systems)

    def grid(title, experiment, keyname, keys, unit, **match):
        out.append(title)
        out.append("%-9s%s" % ("", head))
        out.append("%-9s%s" % (unit, sub))
        for key in keys:
            cells = ""
            for s in systems:
                where = dict(match, **{keyname: key})
                stoi, estoi = figure(results, stem, experiment, s, **where)
                cells += "  %s %s " % (number(stoi), number(estoi))
            out.append("%-9s%s" % ("%+g" % key if keyname == "snr" else "%g" % key, cells))
        out.append("")

    out.append("=== %s (%.1f s) ===" % (stem, seconds))
    out.append("")
    out.append("Round trip with no channel (each system's ceiling):")
    for s in systems:
        row = point(results, stem, "ceiling", s) or {"stoi": math.nan, "estoi": math.nan,
                                                     "delay": math.nan}
        out.append("  %-12s STOI %s  ESTOI %s  (aligned at a delay of %.4f s)"
                   % (s, number(row["stoi"]), number(row["estoi"]), row["delay"]))
    out.append("")
    snrs = [0, 10] if args.quick else SNRS
    powers = ["average"] if args.quick else ["average", "peak"]
    for power in powers:
        grid("SNR sweep, equal %s power (noise in 3000 Hz, seed %d):" % (power, args.seed),
             "snr", "snr", snrs, "SNR dB", power=power)
    out.append("SNR at which STOI reaches 0.6 / 0.7 (linear interpolation; the SNR from which "
               "on it stays there; - never):")
    out.append("  %-12s %-22s %-22s" % ("", "average power", "peak power" if "peak" in powers
                                        else ""))
    for s in systems:
        cells = ""
        for power in powers:
            curve = [(k, figure(results, stem, "snr", s, snr=k, power=power)[0]) for k in snrs]
            cells += " %-22s" % " / ".join(crossing_text(crossing(curve, t), snrs[0])
                                           for t in THRESHOLDS)
        out.append("  %-12s%s" % (s, cells))
    out.append("")
    linear = [x for x in systems if not x.startswith("FreeDV")]
    out.append("Noise after the receiver: the SNR of the received voice (its output with noise "
               "against its output without, dB), equal average power, and tarvo's gain over "
               "SSB in brackets:")
    out.append("  %-9s" % "SNR dB" + "".join("%-16s" % x for x in linear))
    for k in ([0, 10] if args.quick else [-10, -4, 0, 4, 10]):
        ssb = point(results, stem, "snr", "SSB", snr=k, power="average")
        cells = ""
        for x in linear:
            row = point(results, stem, "snr", x, snr=k, power="average")
            value = row.get("rx_snr") if row else None
            if value is None:
                cells += "%-16s" % "-"
            elif x == "SSB" or not ssb or ssb.get("rx_snr") is None:
                cells += "%-16s" % ("%+.1f" % value)
            else:
                cells += "%-16s" % ("%+.1f (%+.1f)" % (value, value - ssb["rx_snr"]))
        out.append("  %-9s%s" % ("%+d" % k, cells))
    out.append("")
    if not args.quick:
        grid("Mistuning at %+d dB SNR (average power):" % OFFSET_SNR, "offset", "offset",
             OFFSETS, "offset Hz")
        for fading in FADINGS:
            grid("Fading, %s profile, equal average power:" % fading, "fading", "snr",
                 FADING_SNRS, "SNR dB", fading=fading)
    return "\n".join(out)


def plot_voice(results, stem, args, out_dir):
    """The three plots of one voice; their file names."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    systems = systems_of(args)
    colours = dict(zip(systems, ["black", "tab:blue", "tab:orange", "tab:green", "tab:purple",
                                 "tab:brown", "tab:pink"]))
    files = []

    def curve(axes, experiment, keyname, keys, system, style="-", label=True, **match):
        ys = [figure(results, stem, experiment, system, **{keyname: k}, **match)[0]
              for k in keys]
        axes.plot(keys, ys, style, marker="o" if style == "-" else None, markersize=3,
                  color=colours[system], label=system if label else None)

    def save(fig, name):
        fig.tight_layout()
        files.append(os.path.join(out_dir, stem + name))
        fig.savefig(files[-1], dpi=110)
        plt.close(fig)

    def finish(axes, xlabel):
        axes.set_xlabel(xlabel)
        axes.set_ylim(0, 1)
        axes.grid(True, alpha=0.3)
        for t in THRESHOLDS:
            axes.axhline(t, color="grey", linewidth=0.6, linestyle=":")

    fig, panels = plt.subplots(1, 2, figsize=(12, 4.8), sharey=True)
    for axes, power in zip(panels, ["average", "peak"]):
        for s in systems:
            curve(axes, "snr", "snr", SNRS, s, power=power)
        axes.set_title("equal %s power" % power)
        finish(axes, "SNR in 3000 Hz (dB)")
    panels[0].set_ylabel("STOI")
    panels[0].legend(loc="lower right")
    fig.suptitle("%s: STOI against SNR, white noise, no fading or mistuning" % stem)
    save(fig, "-stoi-snr.png")

    fig, axes = plt.subplots(figsize=(7, 4.8))
    for s in systems:
        curve(axes, "offset", "offset", OFFSETS, s)
    finish(axes, "frequency offset (Hz)")
    axes.set_ylabel("STOI")
    axes.legend(loc="lower left")
    axes.set_title("%s: STOI against mistuning at %+d dB SNR (average power)"
                   % (stem, OFFSET_SNR))
    save(fig, "-stoi-offset.png")

    fig, panels = plt.subplots(1, 3, figsize=(15, 4.8), sharey=True)
    for axes, fading in zip(panels, FADINGS):
        for s in systems:
            curve(axes, "fading", "snr", FADING_SNRS, s, fading=fading)
            curve(axes, "snr", "snr", FADING_SNRS, s, style=":", label=False, power="average")
        axes.set_title("%s fading (dotted: no fading)" % fading)
        finish(axes, "SNR in 3000 Hz (dB)")
    panels[0].set_ylabel("STOI")
    panels[0].legend(loc="lower right")
    fig.suptitle("%s: STOI against SNR under Watterson fading, equal average power" % stem)
    save(fig, "-stoi-fading.png")
    return files


def write_csv(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["voice", "experiment", "system", "snr_db", "power", "offset_hz", "fading",
                    "stoi", "estoi", "delay_s"])
        for r in sorted(rows, key=lambda r: (r["voice"], r["experiment"], r["system"],
                                              r["channel"].power, r["channel"].fading,
                                              r["channel"].offset,
                                              -999 if r["channel"].snr is None
                                              else r["channel"].snr)):
            c = r["channel"]
            w.writerow([r["voice"], r["experiment"], r["system"],
                        "" if c.snr is None else "%g" % c.snr,
                        c.power if c.snr is not None else "", "%g" % c.offset, c.fading,
                        "" if math.isnan(r["stoi"]) else "%.4f" % r["stoi"],
                        "" if math.isnan(r["estoi"]) else "%.4f" % r["estoi"],
                        "" if math.isnan(r["delay"]) else "%.4f" % r["delay"]])


def sweep_table(figures, notes, voices, args):
    out = ["Grain sweep: tarvo's /period (grain hop) and /window (grain length in hops), "
           "transmit and receive with the same setting, with no channel and at %+d dB SNR "
           "(equal average power, seed %d). Ranked by the mean of the two STOI figures."
           % (SWEEP_SNR, args.seed), ""]
    for stem, _ in voices:
        out.append("=== %s ===" % stem)
        best_lines = []
        for factor in args.factors:
            out.append("factor %d:" % factor)
            out.append("  period  window   clean STOI ESTOI    0 dB STOI ESTOI    mean STOI")
            ranked = []
            for period in args.periods:
                for window in args.windows:
                    got = figures.get((stem, factor, period, window), {})
                    if len(got) < 2:
                        continue
                    mean = (got["clean"][0] + got["0 dB"][0]) / 2
                    ranked.append((mean, period, window, got))
                    out.append("  %6d  %6g        %.3f %.3f         %.3f %.3f        %.3f"
                               % (period, window, got["clean"][0], got["clean"][1],
                                  got["0 dB"][0], got["0 dB"][1], mean))
            if ranked:
                mean, period, window, got = max(ranked, key=lambda r: r[0])
                best_lines.append(
                    "  factor %d: /period=%d /window=%g  clean STOI %.3f ESTOI %.3f, "
                    "0 dB STOI %.3f ESTOI %.3f" % (factor, period, window, got["clean"][0],
                                                   got["clean"][1], got["0 dB"][0],
                                                   got["0 dB"][1]))
            else:
                best_lines.append("  factor %d: no setting passed" % factor)
            out.append("")
        out.append("Best setting per factor (%s):" % stem)
        out += best_lines
        out.append("")
    if notes:
        out.append("Skipped:")
        out += ["  " + n for n in sorted(notes)]
        out.append("")
    return "\n".join(out)
