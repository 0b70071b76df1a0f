"""What the bench compares: the systems, the channel points of each experiment and the
settings they share."""

from dataclasses import dataclass

BASE_RATE = 11025
BAND = "300-2700"             # SSB filter at both ends, and the reference's band
FREQ = "1750"                 # tarvo's centre frequency (its default)
SNRS = list(range(-20, 21, 2))
OFFSETS = [-150, -100, -75, -50, -30, -20, -10, 0, 10, 20, 30, 50, 75, 100, 150]
OFFSET_SNRS = [10, 0]         # the mistuning curves' SNRs (average power)
DRIFT_HZ_PER_S = 1.0          # the drifting receiver, from 0 Hz at the start of the voice
# The receiver with frequency correction once it has locked: the transmission is sent twice
# in a row through one channel and one receive pass, and only the second copy is scored (the
# first is the correction's lead-in, as an earlier over would be).
LOCKED = ", locked"
NARROW_SNRS = [-10, -4, 0, 4, 10]   # narrow SSB beside tarvo (and with no channel)
NOISE_SNRS = [-10, -4, 0, 4, 10]    # the noise after the receiver (average power)
NARROW_LOWEST = [250, 300, 350, 400, 500, 600]   # narrow SSB's placements: its lower edge
# The processor's gain where both sit near the measure's floor is set against its scatter:
# these SNRs (peak power) again with further noise seeds, with --only processor.
SCATTER_SNRS = [-20, -16, -12, -8, -4]
SCATTER_SEEDS = 3
FADINGS = ["good", "moderate", "poor"]
FADING_SNRS = list(range(-20, 21, 4))
THRESHOLDS = (0.6, 0.7)
SWEEP_PERIODS = [6, 8, 10, 12, 16, 20, 24, 32, 40, 48]
SWEEP_WINDOWS = [1.0, 1.25, 1.5, 2.0]
SWEEP_SNR = 0
DEFAULT_SETTING = (24, 1.25)   # tarvo's /period and /window
PAIR_BEST = 3                 # the pair sweep: every pair of the best transmitter settings
                              # and the best receiver settings of the one-sided sweeps
FREEDV_MODES = ["700D", "700E", "1600"]
FREEDV_RATE = 8000            # the modes' speech and modem rate


@dataclass(frozen=True)
class Channel:
    """One channel point; all defaults is no channel at all."""
    snr: float = None
    power: str = "average"
    offset: float = 0
    fading: str = "none"
    drift: float = 0
    seed: int = None              # the noise seed, where not the bench's own

    def arguments(self, seed):
        seed = seed if self.seed is None else self.seed
        args = []
        if self.snr is not None:
            args += ["--snr", "%g" % self.snr, "--power", self.power]
        if self.offset:
            args += ["--offset", "%g" % self.offset]
        if self.drift:
            args += ["--drift", "%g" % self.drift]
        if self.fading != "none":
            args += ["--fading", self.fading]
        return args + ["--seed", str(seed)] if args else []

    def label(self):
        parts = []
        if self.snr is not None:
            parts.append("snr%+g%s" % (self.snr, self.power[0]))
        if self.offset:
            parts.append("off%g" % self.offset)
        if self.drift:
            parts.append("drift%g" % self.drift)
        if self.fading != "none":
            parts.append(self.fading)
        if self.seed is not None:
            parts.append("seed%d" % self.seed)
        return "-".join(parts) or "clean"


def narrow_band(factor, lowest):
    """Narrow SSB's passband at a factor: 2100/factor Hz wide from lowest, as sox sinc's."""
    return "%d-%d" % (lowest, lowest + round(2100 / factor))


def systems_of(args):
    return (["SSB"] + ["tarvo %d" % f for f in args.factors]
            + ["FreeDV %s" % m for m in (FREEDV_MODES if args.freedv else [])])


def plan(args):
    """The channel points of each experiment: (experiment, channel) pairs."""
    points = [("ceiling", Channel())]
    if args.only == "processor":
        # Only what the processor's figures are set against: the ceiling and equal peak power,
        # and the scatter points.
        return (points + [("snr", Channel(snr=s, power="peak")) for s in SNRS]
                + scatter_plan(args.seed))
    powers = ["average"] if args.quick else ["average", "peak"]
    snrs = [0, 10] if args.quick else SNRS
    for power in powers:
        points += [("snr", Channel(snr=s, power=power)) for s in snrs]
    if not args.quick:
        points += [("offset", Channel(snr=s, offset=o)) for s in OFFSET_SNRS for o in OFFSETS]
        points += [("drift", Channel(snr=s, drift=DRIFT_HZ_PER_S)) for s in OFFSET_SNRS]
        points += [("fading", Channel(snr=s, fading=f)) for f in FADINGS for s in FADING_SNRS]
    return points


def tuning_plan():
    """The points a receiver with and without frequency correction is compared on."""
    return ([("offset", Channel(snr=s, offset=o)) for s in OFFSET_SNRS for o in OFFSETS]
            + [("drift", Channel(snr=s, drift=DRIFT_HZ_PER_S)) for s in OFFSET_SNRS])


def noise_plan(quick):
    """The points of the noise after the receiver, for tarvo's receive pass with its frequency
    correction off: no channel and the SNRs of the table."""
    return [("noise", Channel())] + [("noise", Channel(snr=s))
                                     for s in ([0, 10] if quick else NOISE_SNRS)]


def narrow_plan():
    """Narrow SSB's points: no channel and the SNRs beside tarvo, at equal average power."""
    return [("narrow", Channel())] + [("narrow", Channel(snr=s)) for s in NARROW_SNRS]


def scatter_plan(seed):
    """The low peak-power SNRs again with SCATTER_SEEDS further noise seeds."""
    return [("scatter", Channel(snr=s, power="peak", seed=seed + k))
            for k in range(1, SCATTER_SEEDS + 1) for s in SCATTER_SNRS]


def processor_plan(only=False, seed=1):
    """The points with the speech processor on: no channel (which sets their delay: the
    processor's look-ahead delays the voice) and equal peak power over the SNR sweep; only:
    the scatter points too."""
    return ([("processor", Channel())]
            + [("processor", Channel(snr=s, power="peak")) for s in SNRS]
            + ([("processor " + e, c) for e, c in scatter_plan(seed)] if only else []))
