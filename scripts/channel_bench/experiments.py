"""What the bench compares: the systems, the channel points of each experiment and the
settings they share."""

from dataclasses import dataclass

BASE_RATE = 11025
BAND = "300-2700"             # SSB filter at both ends, and the reference's band
FREQ = "1750"                 # tarvo's centre frequency (its default)
SNRS = list(range(-20, 21, 2))
OFFSETS = [0, 5, 10, 20, 30, 50, 75, 100]
OFFSET_SNR = 10               # the mistuning plot's SNR (average power)
FADINGS = ["good", "moderate", "poor"]
FADING_SNRS = list(range(-20, 21, 4))
THRESHOLDS = (0.6, 0.7)
SWEEP_PERIODS = [12, 16, 20, 24, 32, 40, 48]
SWEEP_WINDOWS = [1.0, 1.25, 1.5, 2.0]
SWEEP_SNR = 0
FREEDV_MODES = ["700D", "700E", "1600"]
FREEDV_RATE = 8000            # the modes' speech and modem rate


@dataclass(frozen=True)
class Channel:
    """One channel point; all defaults is no channel at all."""
    snr: float = None
    power: str = "average"
    offset: float = 0
    fading: str = "none"

    def arguments(self, seed):
        args = []
        if self.snr is not None:
            args += ["--snr", "%g" % self.snr, "--power", self.power]
        if self.offset:
            args += ["--offset", "%g" % self.offset]
        if self.fading != "none":
            args += ["--fading", self.fading]
        return args + ["--seed", str(seed)] if args else []

    def label(self):
        parts = []
        if self.snr is not None:
            parts.append("snr%+g%s" % (self.snr, self.power[0]))
        if self.offset:
            parts.append("off%g" % self.offset)
        if self.fading != "none":
            parts.append(self.fading)
        return "-".join(parts) or "clean"


def systems_of(args):
    return (["SSB"] + ["tarvo %d" % f for f in args.factors]
            + ["FreeDV %s" % m for m in (FREEDV_MODES if args.freedv else [])])


def plan(args):
    """The channel points of each experiment: (experiment, channel) pairs."""
    points = [("ceiling", Channel())]
    powers = ["average"] if args.quick else ["average", "peak"]
    snrs = [0, 10] if args.quick else SNRS
    for power in powers:
        points += [("snr", Channel(snr=s, power=power)) for s in snrs]
    if not args.quick:
        points += [("offset", Channel(snr=OFFSET_SNR, offset=o)) for o in OFFSETS]
        points += [("fading", Channel(snr=s, fading=f)) for f in FADINGS for s in FADING_SNRS]
    return points
