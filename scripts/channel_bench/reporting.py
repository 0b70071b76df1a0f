"""The bench's reports: the table of each voice and the sweep's table (text), every figure
as CSV, and the three plots of each voice (where matplotlib is installed)."""

import csv
import math
import os

from .experiments import (DEFAULT_SETTING, DRIFT_HZ_PER_S, LOCKED, FADING_SNRS, FADINGS,
                          NARROW_LOWEST, NARROW_SNRS, NOISE_SNRS, OFFSET_SNRS, OFFSETS, PAIR_BEST, SNRS, SWEEP_SNR, THRESHOLDS, narrow_band,
                          SCATTER_SEEDS, SCATTER_SNRS,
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


def present(results, stem, system):
    return any(r["voice"] == stem and r["system"] == system for r in results)


def best_placement(results, stem, factor):
    """Narrow SSB's band at factor that scores best for a voice: the highest mean STOI over
    its points (no channel and the SNRs beside tarvo); None when it has none."""
    ranked = []
    for lowest in NARROW_LOWEST:
        band = narrow_band(factor, lowest)
        values = [r["stoi"] for r in results if r["voice"] == stem
                  and r["system"] == "SSB " + band and not math.isnan(r["stoi"])]
        if len(values) == 1 + len(NARROW_SNRS):
            ranked.append((sum(values) / len(values), -lowest, band))
    return max(ranked)[2] if ranked else None


def narrow_pairs(results, stem, factor):
    """(name, tarvo's (stoi, estoi), narrow SSB's) at each point of the equal bandwidth
    comparison, narrow SSB at its best placement."""
    band = best_placement(results, stem, factor)
    if band is None:
        return band, []
    pairs = []
    for snr in [None] + NARROW_SNRS:
        tarvo = (figure(results, stem, "ceiling", "tarvo %d" % factor) if snr is None
                 else figure(results, stem, "snr", "tarvo %d" % factor, snr=snr,
                             power="average"))
        pairs.append(("no channel" if snr is None else "%+d dB" % snr, tarvo,
                      figure(results, stem, "narrow", "SSB " + band, snr=snr)))
    return band, pairs


def voice_figure(results, stem, experiment, system, **match):
    """(stoi, estoi) over the voice's own bands of one point, or (nan, nan)."""
    row = point(results, stem, experiment, system, **match)
    if not row or "voice_bands" not in row:
        return (math.nan, math.nan)
    return (row["voice_bands"]["stoi"], row["voice_bands"]["estoi"])


def voice_text(row):
    if "voice_bands" not in row:
        return ""
    return "; voice bands STOI %.3f ESTOI %.3f" % (row["voice_bands"]["stoi"],
                                                   row["voice_bands"]["estoi"])


PROCESSED = "processor"


def processor_systems(results, stem, args):
    return [x for x in ["SSB"] + ["tarvo %d" % f for f in args.factors]
            if present(results, stem, x + ", " + PROCESSED)]


def processor_gains(results, stem, system):
    """(snr, plain (stoi, estoi), processed (stoi, estoi)) at equal peak power."""
    return [(k, figure(results, stem, "snr", system, snr=k, power="peak"),
             figure(results, stem, PROCESSED, system + ", " + PROCESSED, snr=k, power="peak"))
            for k in SNRS]


def helps_up_to(gains):
    """The highest peak-power SNR up to which the processor raises both STOI and ESTOI at
    every point from the lowest on, or None where it does not at the lowest."""
    last = None
    for k, (ps, pe), (qs, qe) in gains:
        if qs > ps and qe > pe:
            last = k
        else:
            break
    return last


def helps_over(gains):
    """The longest run of consecutive SNRs (lowest, highest) over which the processor raises
    both STOI and ESTOI, or None where it raises them nowhere."""
    best, start = None, None
    for i, (k, (ps, pe), (qs, qe)) in enumerate(gains):
        if qs > ps and qe > pe:
            start = k if start is None else start
            if best is None or k - start > best[1] - best[0]:
                best = (start, k)
        else:
            start = None
    return best


def processor_lines(results, stem, args, spectra):
    systems = processor_systems(results, stem, args)
    if not systems:
        return []
    out = ["Equal peak power without and with the speech processor (SSB through tarvo-process "
           "--band 300 2700, tarvo through SNDTOOLS_PROCESSOR=on), STOI and ESTOI, and the "
           "processor's gain:"]
    out.append("%-9s%s" % ("", "".join("  %-38s" % x for x in systems)))
    out.append("%-9s%s" % ("SNR dB", "".join("  without     with        gain          "
                                             for _ in systems)))
    table = {x: processor_gains(results, stem, x) for x in systems}
    cells = ""
    for x in systems:
        (ps, pe), (qs, qe) = (figure(results, stem, "ceiling", x),
                              figure(results, stem, PROCESSED, x + ", " + PROCESSED, snr=None))
        cells += "  %.3f %.3f  %.3f %.3f  %+.3f %+.3f  " % (ps, pe, qs, qe, qs - ps, qe - pe)
    out.append("%-9s%s" % ("none", cells))
    for i, k in enumerate(SNRS):
        cells = ""
        for x in systems:
            _, (ps, pe), (qs, qe) = table[x][i]
            cells += "  %.3f %.3f  %.3f %.3f  %+.3f %+.3f  " % (ps, pe, qs, qe, qs - ps, qe - pe)
        out.append("%-9s%s" % ("%+d" % k, cells))
    for x in systems:
        up_to = helps_up_to(table[x])
        above = [k for k, (ps, pe), (qs, qe) in table[x] if qs <= ps or qe <= pe]
        out.append("  %s: STOI and ESTOI both higher with it at every SNR %s; first SNR where "
                   "either is not: %s" % (x, "up to %+d dB" % up_to if up_to is not None
                                          else "(none: not at %+d dB)" % SNRS[0],
                                          "%+d dB" % above[0] if above else "none"))
    out.append("")
    out += scatter_lines(results, stem, args, systems)
    if spectra:
        out.append("The transmissions without and with the processor: peak-to-average power "
                   "ratio of the envelope (dB), the band holding 99% of the power "
                   "(tarvo-measure), and the power beyond the band's stop edges (1.2 times its "
                   "half-width around its middle: 60-2940 Hz for SSB, 1750 +- 1260/factor Hz "
                   "for tarvo; dB re all):")
        for x in systems:
            plain, done = spectra.get((stem, x)), spectra.get((stem, x + ", " + PROCESSED))
            if not plain or not done:
                continue
            out.append("  %-8s  PAPR %5.1f -> %5.1f (%+.1f)   99%% band %4.0f-%4.0f -> %4.0f-%4.0f"
                       "   outside %6.1f -> %6.1f"
                       % (x, plain["papr_db"], done["papr_db"],
                          done["papr_db"] - plain["papr_db"], plain["band_lo_hz"],
                          plain["band_hi_hz"], done["band_lo_hz"], done["band_hi_hz"],
                          plain["outside_db"], done["outside_db"]))
        out.append("")
    return out


def scatter_gains(results, stem, system, snr, seed):
    """The processor's gains (STOI, ESTOI) at a peak-power SNR for each noise seed: the
    bench's own and the scatter points'."""
    gains = []
    for k in range(SCATTER_SEEDS + 1):
        if k == 0:
            plain = figure(results, stem, "snr", system, snr=snr, power="peak", seed=None)
            done = figure(results, stem, PROCESSED, system + ", " + PROCESSED, snr=snr,
                          power="peak", seed=None)
        else:
            plain = figure(results, stem, "scatter", system, snr=snr, seed=seed + k)
            done = figure(results, stem, PROCESSED + " scatter", system + ", " + PROCESSED,
                          snr=snr, seed=seed + k)
        gains.append((done[0] - plain[0], done[1] - plain[1]))
    return [g for g in gains if not math.isnan(g[0])]


def scatter_lines(results, stem, args, systems):
    """The processor's gain at the low SNRs beside its scatter over noise seeds."""
    if not any(r["voice"] == stem and r["experiment"] == "scatter" for r in results):
        return []
    out = ["The processor's gain at low peak-power SNRs over %d noise seeds (%d and %d more): "
           "the gain at seed %d, and over the seeds its mean and standard deviation, STOI / "
           "ESTOI; a gain within about two deviations of 0 is inside the measure's scatter:"
           % (SCATTER_SEEDS + 1, args.seed, SCATTER_SEEDS, args.seed)]
    for x in systems:
        for snr in SCATTER_SNRS:
            gains = scatter_gains(results, stem, x, snr, args.seed)
            if len(gains) < 2:
                continue
            cells = []
            for i in range(2):
                values = [g[i] for g in gains]
                mean = sum(values) / len(values)
                sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
                cells.append("%+.3f (mean %+.3f, sd %.3f)" % (values[0], mean, sd))
            out.append("  %-8s %+3d dB  STOI %s   ESTOI %s" % (x, snr, cells[0], cells[1]))
    return out + [""]


def voice_table(results, stem, seconds, args, spectra=None):
    systems = systems_of(args)
    out = []

    def grid(title, experiment, keyname, keys, unit, systems=systems, **match):
        head = "".join("  %-14s" % s for s in systems)
        sub = "".join("    STOI  ESTOI " for _ in systems)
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
        out.append("  %-12s STOI %s  ESTOI %s  (aligned at a delay of %.4f s)%s"
                   % (s, number(row["stoi"]), number(row["estoi"]), row["delay"],
                      voice_text(row)))
    out.append("")
    if args.only == "processor":
        out += processor_lines(results, stem, args, spectra or {})
        return "\n".join(out)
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
               "against its output without, dB; tarvo's receiver with its frequency correction "
               "off, whose shift is not noise), equal average power, and tarvo's gain over SSB "
               "in brackets:")
    out.append("  %-9s" % "SNR dB" + "".join("%-16s" % x for x in linear))
    for k in ([0, 10] if args.quick else NOISE_SNRS):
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
        tuned = [x for x in systems if not x.startswith("FreeDV")]
        tuned += [x + v for v in (", AFC off", LOCKED) for x in list(tuned)
                  if present(results, stem, x + v)]
        for snr in OFFSET_SNRS:
            grid("Mistuning at %+d dB SNR (average power; receiver tuned low by the offset):"
                 % snr, "offset", "offset", OFFSETS, "offset Hz", tuned, snr=snr)
        grid("A drifting receiver, %g Hz/s from 0 Hz (average power):" % DRIFT_HZ_PER_S,
             "drift", "snr", OFFSET_SNRS, "SNR dB", tuned)
        out.append("Equal occupied bandwidth: SSB narrowed to 2100/factor Hz (its best "
                   "placement, tried with the lower edge at %s Hz) against tarvo, equal "
                   "average power; tarvo's lead (+) or lag (-) in brackets:"
                   % ", ".join(map(str, NARROW_LOWEST)))
        for factor in args.factors:
            band, pairs = narrow_pairs(results, stem, factor)
            if band is None:
                out.append("  factor %d: no narrow SSB figures" % factor)
                continue
            out.append("  factor %d, SSB %s Hz:   tarvo STOI ESTOI    SSB STOI ESTOI    "
                       "tarvo - SSB STOI ESTOI   voice bands: tarvo - SSB STOI ESTOI"
                       % (factor, band))
            for (name, (ts, te), (ss, se)), snr in zip(pairs, [None] + NARROW_SNRS):
                if snr is None:
                    vt = voice_figure(results, stem, "ceiling", "tarvo %d" % factor)
                else:
                    vt = voice_figure(results, stem, "snr", "tarvo %d" % factor, snr=snr,
                                      power="average")
                vs = voice_figure(results, stem, "narrow", "SSB " + band, snr=snr)
                out.append("    %-12s          %s %s    %s %s      %+.3f %+.3f"
                           "                %+.3f %+.3f"
                           % (name, number(ts), number(te), number(ss), number(se),
                              ts - ss, te - se, vt[0] - vs[0], vt[1] - vs[1]))
        out.append("")
        out += processor_lines(results, stem, args, spectra or {})
        for fading in FADINGS:
            grid("Fading, %s profile, equal average power:" % fading, "fading", "snr",
                 FADING_SNRS, "SNR dB", fading=fading)
    return "\n".join(out)


def plot_voice(results, stem, args, out_dir, spectra=None):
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

    fig, panels = plt.subplots(1, len(OFFSET_SNRS) + 1, figsize=(17, 4.8), sharey=True,
                               gridspec_kw={"width_ratios": [1] * len(OFFSET_SNRS) + [0.6]})
    for axes, snr in zip(panels, OFFSET_SNRS):
        for s in systems:
            if not s.startswith("FreeDV"):
                curve(axes, "offset", "offset", OFFSETS, s, snr=snr)
                if present(results, stem, s + ", AFC off"):
                    colours[s + ", AFC off"] = colours[s]
                    curve(axes, "offset", "offset", OFFSETS, s + ", AFC off", style="--",
                          snr=snr)
                if present(results, stem, s + LOCKED):
                    colours[s + LOCKED] = colours[s]
                    curve(axes, "offset", "offset", OFFSETS, s + LOCKED, style=":",
                          snr=snr)
        axes.set_title("%+d dB SNR (average power)" % snr)
        finish(axes, "receiver tuned low by (Hz)")
    # The drifting receiver: bars per system, with the correction and (hatched) without.
    drifting = panels[-1]
    names = [x for x in systems if not x.startswith("FreeDV")]
    width = 0.8 / len(names)
    for i, x in enumerate(names):
        for j, snr in enumerate(OFFSET_SNRS):
            at = j + (i - (len(names) - 1) / 2) * width
            drifting.bar(at, figure(results, stem, "drift", x, snr=snr)[0], width * 0.45,
                         color=colours[x], label=x if j == 0 else None)
            if present(results, stem, x + ", AFC off"):
                drifting.bar(at + width * 0.45, figure(results, stem, "drift", x + ", AFC off",
                                                       snr=snr)[0],
                             width * 0.45, color=colours[x], alpha=0.45, hatch="//")
    drifting.set_xticks(range(len(OFFSET_SNRS)))
    drifting.set_xticklabels(["%+d dB" % k for k in OFFSET_SNRS])
    drifting.set_title("drifting %g Hz/s (hatched: no correction)" % DRIFT_HZ_PER_S)
    drifting.set_ylim(0, 1)
    drifting.grid(True, axis="y", alpha=0.3)
    panels[0].set_ylabel("STOI")
    panels[0].legend(loc="lower center", fontsize=7, ncol=3)
    fig.suptitle("%s: STOI against mistuning with the frequency correction (solid: from the "
                 "first word; dotted: after a lead-in of the voice once; dashed: without it)"
                 % stem)
    save(fig, "-stoi-offset.png")

    processed = processor_systems(results, stem, args)
    if processed:
        fig, panels = plt.subplots(1, 3, figsize=(17, 4.8))
        for axes, k, name in zip(panels, range(2), ("STOI", "ESTOI")):
            for x in processed:
                gains = processor_gains(results, stem, x)
                axes.plot(SNRS, [g[1][k] for g in gains], "--", color=colours[x])
                axes.plot(SNRS, [g[2][k] for g in gains], "-", marker="o", markersize=3,
                          color=colours[x], label=x)
            finish(axes, "SNR in 3000 Hz, equal peak power (dB)")
            axes.set_ylabel(name)
            axes.set_title("%s at equal peak power (dashed: no processor)" % name)
        panels[0].legend(loc="lower right")
        axes = panels[2]
        for x in processed:
            for suffix, style in (("", "--"), (", " + PROCESSED, "-")):
                got = (spectra or {}).get((stem, x + suffix))
                if got:
                    axes.plot(got["spectrum"][0], got["spectrum"][1], style, linewidth=0.8,
                              color=colours[x], label=x + suffix if suffix else None)
        axes.set_xlim(0, 3500)
        axes.set_ylim(-90, 3)
        axes.set_xlabel("Hz")
        axes.set_ylabel("power spectrum (dB re its peak)")
        axes.set_title("the transmissions (dashed: no processor)")
        axes.grid(True, alpha=0.3)
        axes.legend(loc="lower right", fontsize=8)
        fig.suptitle("%s: the speech processor on transmit" % stem)
        save(fig, "-stoi-processor.png")

    fig, axes = plt.subplots(figsize=(7, 4.8))
    for factor, colour in zip(args.factors, ["tab:blue", "tab:orange", "tab:green"]):
        band, pairs = narrow_pairs(results, stem, factor)
        if band is None:
            continue
        xs = NARROW_SNRS
        axes.plot(xs, [p[1][0] for p in pairs[1:]], "-", marker="o", markersize=3,
                  color=colour, label="tarvo %d" % factor)
        axes.plot(xs, [p[2][0] for p in pairs[1:]], "--", marker="s", markersize=3,
                  color=colour, label="SSB %s Hz" % band)
    finish(axes, "SNR in 3000 Hz (dB)")
    axes.set_ylabel("STOI")
    axes.legend(loc="lower right")
    axes.set_title("%s: tarvo and SSB in the same occupied bandwidth" % stem)
    save(fig, "-stoi-narrow.png")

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


def summary_table(results, voices, args):
    """Over all voices: each system's ceiling, and tarvo's lead over narrow SSB at equal
    occupied bandwidth (mean, and the range over the voices)."""
    stems = [stem for stem, _ in voices]
    out = ["=== All voices (%s) ===" % ", ".join(stems), "",
           "Round trip with no channel, STOI / ESTOI per voice:"]
    for system in systems_of(args):
        out.append("  %-12s %s" % (system, "  ".join(
            "%s / %s" % tuple(number(v).strip() for v in figure(results, stem, "ceiling",
                                                                system))
            for stem in stems)))
    if args.only == "processor":
        return "\n".join(out + [""] + processor_summary(results, stems, args))
    out += ["", "Equal occupied bandwidth: tarvo minus narrow SSB (each voice's best "
            "placement), mean over the voices [lowest .. highest]:"]
    for factor in args.factors:
        per_voice = {stem: narrow_pairs(results, stem, factor) for stem in stems}
        bands = sorted({band for band, _ in per_voice.values() if band})
        out.append("  factor %d (SSB %s Hz):" % (factor, ", ".join(bands) or "-"))
        names = [name for name, _, _ in next((p for _, p in per_voice.values() if p), [])]
        # The same over the voice's own bands: tarvo's point and narrow SSB's at its band.
        voiced = {}
        for stem, (band, pairs) in per_voice.items():
            if band:
                voiced[stem] = [(voice_figure(results, stem, "ceiling", "tarvo %d" % factor)
                                 if snr is None else
                                 voice_figure(results, stem, "snr", "tarvo %d" % factor,
                                              snr=snr, power="average"),
                                 voice_figure(results, stem, "narrow", "SSB " + band, snr=snr))
                                for snr in [None] + NARROW_SNRS]

        def spread(diffs):
            diffs = [d for d in diffs if not math.isnan(d)]
            return ("%+.3f [%+.3f .. %+.3f]" % (sum(diffs) / len(diffs), min(diffs), max(diffs))
                    if diffs else "-")
        for i, name in enumerate(names):
            cells = [spread([p[i][1][k] - p[i][2][k] for _, p in per_voice.values() if p])
                     for k in range(2)]
            cells += [spread([v[i][0][k] - v[i][1][k] for v in voiced.values()])
                      for k in range(2)]
            out.append("    %-12s STOI %s   ESTOI %s   voice bands STOI %s   ESTOI %s"
                       % (name, *cells))
    out.append("")
    out += correction_lines(results, stems, args)
    out += processor_summary(results, stems, args)
    return "\n".join(out)


def correction_lines(results, stems, args):
    """Per factor, SNR and voice: the largest fall of STOI from its tuned figure over the
    offsets within +-100 Hz, with and without the correction, and the tuned figure with it
    less the one without."""
    if not any(present(results, stem, "tarvo %d, AFC off" % f) for stem in stems
               for f in args.factors):
        return []
    out = ["Frequency correction: the largest fall of STOI below the tuned figure at any offset "
           "within +-100 Hz, with the correction from the first word / once locked (after a "
           "lead-in of the voice once), without it in brackets; and tuned: with it less "
           "without it; per voice:"]
    for factor in args.factors:
        system = "tarvo %d" % factor
        for snr in OFFSET_SNRS:
            cells = []
            for stem in stems:
                falls = []
                for name in (system, system + LOCKED, system + ", AFC off"):
                    tuned = figure(results, stem, "offset", name, snr=snr, offset=0)[0]
                    falls.append(max(tuned - figure(results, stem, "offset", name, snr=snr,
                                                    offset=o)[0]
                                     for o in OFFSETS if abs(o) <= 100))
                on = figure(results, stem, "offset", system, snr=snr, offset=0)[0]
                off = figure(results, stem, "offset", system + ", AFC off", snr=snr,
                             offset=0)[0]
                cells.append("%s %.3f / %.3f (%.3f), tuned %+.3f"
                             % (stem, falls[0], falls[1], falls[2], on - off))
            out.append("  %s at %+d dB: %s" % (system, snr, "; ".join(cells)))
    out.append("")
    return out


def processor_summary(results, stems, args):
    lines = []
    for x in ["SSB"] + ["tarvo %d" % f for f in args.factors]:
        if not all(present(results, stem, x + ", " + PROCESSED) for stem in stems):
            continue
        cells = []
        for stem in stems:
            gains = processor_gains(results, stem, x)
            up_to, over = helps_up_to(gains), helps_over(gains)
            cells.append("%s %s, %s" % (stem, "-" if up_to is None else "%+d dB" % up_to,
                                        "-" if over is None else "%+d..%+d dB" % over))
        lines.append("  %s: %s" % (x, "; ".join(cells)))
    if not lines:
        return []
    return (["Speech processor at equal peak power, per voice: the SNR up to which it raises "
             "both STOI and ESTOI at every point from %+d dB on, and the longest run of SNRs "
             "over which it raises both:" % SNRS[0]] + lines + [""])


def write_csv(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["voice", "experiment", "system", "snr_db", "power", "offset_hz",
                    "drift_hz_per_s", "fading", "stoi", "estoi", "delay_s", "voice_stoi",
                    "voice_estoi", "seed"])
        for r in sorted(rows, key=lambda r: (r["voice"], r["experiment"], r["system"],
                                              r["channel"].power, r["channel"].fading,
                                              r["channel"].offset, r["channel"].drift,
                                              -999 if r["channel"].snr is None
                                              else r["channel"].snr,
                                              r["channel"].seed or 0)):
            c = r["channel"]
            w.writerow([r["voice"], r["experiment"], r["system"],
                        "" if c.snr is None else "%g" % c.snr,
                        c.power if c.snr is not None else "", "%g" % c.offset,
                        "%g" % c.drift, c.fading,
                        "" if math.isnan(r["stoi"]) else "%.4f" % r["stoi"],
                        "" if math.isnan(r["estoi"]) else "%.4f" % r["estoi"],
                        "" if math.isnan(r["delay"]) else "%.4f" % r["delay"]]
                       + ["%.4f" % r["voice_bands"][m] if "voice_bands" in r else ""
                          for m in ("stoi", "estoi")]
                       # The noise seed where not the bench's own (--seed).
                       + ["" if c.seed is None else "%d" % c.seed])


def sweep_score(got):
    """A setting's figure in the sweep: the mean of its STOI with no channel and at 0 dB."""
    return (got["clean"][0] + got["0 dB"][0]) / 2 if len(got) == 2 else None


def sweep_candidates(figures, stems, factor, settings):
    """Each way of setting the two stations at a factor, with its gain in sweep_score over
    the defaults on each voice: (kind, tx, rx, {stem: gain}), kinds "both stations",
    "transmitter" (the receiver at the defaults), "receiver" (the transmitter at the
    defaults) and "pair" (a transmitter setting with another receiver setting, neither the
    defaults, wherever the figures have one). Only ways with figures on every voice."""
    ways = []
    for setting in settings:
        if setting != DEFAULT_SETTING:
            ways += [("both stations", setting, setting),
                     ("transmitter", setting, DEFAULT_SETTING),
                     ("receiver", DEFAULT_SETTING, setting)]
    ways += [("pair", tx, rx) for tx, rx in sorted({(tx, rx) for (_, f, tx, rx) in figures
                                                    if f == factor and tx != rx
                                                    and DEFAULT_SETTING not in (tx, rx)})]
    out = []
    for kind, tx, rx in ways:
        gains = {}
        for stem in stems:
            mine = sweep_score(figures.get((stem, factor, tx, rx), {}))
            base = sweep_score(figures.get((stem, factor, DEFAULT_SETTING,
                                            DEFAULT_SETTING), {}))
            if mine is not None and base is not None:
                gains[stem] = mine - base
        if len(gains) == len(stems):
            out.append((kind, tx, rx, gains))
    return out


def best_sides(figures, stems, factor, settings, count):
    """The count transmitter settings and the count receiver settings (each with the other
    station at the defaults) whose smallest gain over the voices is largest: the pair sweep's
    candidates."""
    ranked = {"transmitter": [], "receiver": []}
    for kind, tx, rx, gains in sweep_candidates(figures, stems, factor, settings):
        if kind in ranked:
            ranked[kind].append((min(gains.values()), tx if kind == "transmitter" else rx))
    return tuple([s for _, s in sorted(ranked[k], reverse=True)[:count]]
                 for k in ("transmitter", "receiver"))


def published(candidates):
    """Per kind, the way whose smallest gain over the voices is largest, and whether it beats
    the defaults on every voice (that gain above 0)."""
    best = {}
    for kind, tx, rx, gains in candidates:
        worst = min(gains.values())
        if kind not in best or worst > best[kind][0]:
            best[kind] = (worst, tx, rx, gains)
    return best


def sweep_table(figures, notes, voices, args):
    stems = [stem for stem, _ in voices]
    settings = [(p, w) for p in args.periods for w in args.windows]
    if DEFAULT_SETTING not in settings:
        settings.append(DEFAULT_SETTING)

    def text(setting):
        return "/period=%d /window=%g" % setting

    out = ["Grain sweep: tarvo's /period (grain hop) and /window (grain length in hops), on "
           "both stations, on the transmitting one only and on the receiving one only (the "
           "other at the defaults, %s), with no channel and at %+d dB SNR (equal average "
           "power, seed %d). A setting's figure is the mean of the two STOI figures."
           % (text(DEFAULT_SETTING), SWEEP_SNR, args.seed), ""]
    for stem in stems:
        out.append("=== %s ===" % stem)
        best_lines = []
        for factor in args.factors:
            out.append("factor %d:" % factor)
            out.append("  transmit                  receive                   clean STOI ESTOI"
                       "    0 dB STOI ESTOI    mean STOI")
            ranked = []
            for tx in settings:
                for rx in [tx] + ([DEFAULT_SETTING] if tx != DEFAULT_SETTING else
                                  [s for s in settings if s != DEFAULT_SETTING]):
                    got = figures.get((stem, factor, tx, rx), {})
                    if len(got) < 2:
                        continue
                    mean = sweep_score(got)
                    if tx == rx:
                        ranked.append((mean, tx, got))
                    out.append("  %-24s  %-24s        %.3f %.3f         %.3f %.3f        %.3f"
                               % (text(tx), text(rx), got["clean"][0], got["clean"][1],
                                  got["0 dB"][0], got["0 dB"][1], mean))
            if ranked:
                mean, setting, got = max(ranked, key=lambda r: r[0])
                best_lines.append(
                    "  factor %d: %s  clean STOI %.3f ESTOI %.3f, 0 dB STOI %.3f ESTOI %.3f "
                    "(the same on both stations)"
                    % (factor, text(setting), got["clean"][0], got["clean"][1],
                       got["0 dB"][0], got["0 dB"][1]))
            else:
                best_lines.append("  factor %d: no setting passed" % factor)
            out.append("")
        out.append("Best setting per factor (%s):" % stem)
        out += best_lines
        out.append("")
    out.append("Over every voice (%s): per factor and way of setting the stations, the one "
               "whose smallest gain over the defaults is largest; published as best only "
               "where it beats the defaults on every voice (gain in mean STOI per voice):"
               % ", ".join(stems))
    for factor in args.factors:
        best = published(sweep_candidates(figures, stems, factor, settings))
        if not best:
            out.append("  factor %d: no setting has figures on every voice" % factor)
        for kind in ("both stations", "transmitter", "receiver", "pair"):
            if kind not in best:
                continue
            worst, tx, rx, gains = best[kind]
            verdict = "beats the defaults on every voice" if worst > 0 else \
                "does not beat the defaults on every voice"
            out.append("  factor %d, %-13s transmit %-24s receive %-24s %s: %s"
                       % (factor, kind + ":", text(tx), text(rx), verdict,
                          " ".join("%s %+.3f" % (s, gains[s]) for s in stems)))
    out.append("")
    out.append("Transmit x receive pairs: every pair of the %d best transmitter settings and the "
               "%d best receiver settings (by their smallest gain over the voices, the other "
               "station at the defaults), gain in mean STOI over the defaults per voice; * "
               "beats the defaults on every voice:" % (PAIR_BEST, PAIR_BEST))
    for factor in args.factors:
        pairs = [c for c in sweep_candidates(figures, stems, factor, settings)
                 if c[0] == "pair"]
        out.append("  factor %d:" % factor)
        if not pairs:
            out.append("    no pair has figures on every voice")
        for _, tx, rx, gains in sorted(pairs, key=lambda c: -min(c[3].values())):
            out.append("    %s transmit %-24s receive %-24s smallest %+.3f: %s"
                       % ("*" if min(gains.values()) > 0 else " ", text(tx), text(rx),
                          min(gains.values()), " ".join("%s %+.3f" % (s, gains[s])
                                                        for s in stems)))
    out.append("")
    if notes:
        out.append("Skipped:")
        out += ["  " + n for n in sorted(notes)]
        out.append("")
    return "\n".join(out)
