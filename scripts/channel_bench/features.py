"""What the build offers beyond the bench's core: frequency correction on receive
(SNDTOOLS_AFC), the speech processor on transmit (SNDTOOLS_PROCESSOR and tarvo-process) and
the voice-band measure (tarvo-measure --voice-bands). Each is used where the build has it
and left out with a note where not."""

import os
import subprocess
from dataclasses import dataclass, field


def _help(program):
    if not os.access(program, os.X_OK):
        return ""
    done = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    return done.stdout + done.stderr


@dataclass
class Features:
    afc: bool = False             # sndinput reads SNDTOOLS_AFC=on|off
    processor: bool = False       # sndoutpt reads SNDTOOLS_PROCESSOR, and tarvo-process exists
    voice_bands: bool = False     # tarvo-measure --stoi/--estoi take --voice-bands
    process: str = None           # the tarvo-process program
    notes: list = field(default_factory=list)


def features_of(bin_dir):
    f = Features()
    f.afc = "SNDTOOLS_AFC" in _help(os.path.join(bin_dir, "sndinput"))
    f.process = os.path.join(bin_dir, "tarvo-process")
    f.processor = ("SNDTOOLS_PROCESSOR" in _help(os.path.join(bin_dir, "sndoutpt"))
                   and os.access(f.process, os.X_OK))
    f.voice_bands = "--voice-bands" in _help(os.path.join(bin_dir, "tarvo-measure"))
    if not f.afc:
        f.notes.append("no frequency correction in this build (sndinput has no SNDTOOLS_AFC): "
                       "the mistuning curves are of the plain receiver only")
    if not f.processor:
        f.notes.append("no speech processor in this build (no SNDTOOLS_PROCESSOR in sndoutpt, "
                       "or no tarvo-process): the processor's rows are left out")
    if not f.voice_bands:
        f.notes.append("tarvo-measure has no --voice-bands: the voice-band (378-2400 Hz) "
                       "figures are left out")
    return f
