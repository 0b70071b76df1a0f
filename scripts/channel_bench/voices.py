"""The bench's voices: the bundled one, any WAV given, and recorded human speech joined from
the codec test recordings Debian ships in codec2-examples (8 kHz 16-bit mono raw files)."""

import os

from .commands import BenchError, sox

RECORDINGS = "/usr/share/codec2/raw"
RECORDING_RATE = 8000
# Each joined voice: its name and its pieces, (file, start s, length s or None for the rest).
# Male and female were told apart by the median pitch of the voiced frames (normalised
# autocorrelation over 40 ms frames, 40..400 Hz): hts1 94-112 Hz, kristoff 87, mmt1 107,
# big_dog 83, g3plx 127 (male); hts2 (seconds 6-12 of hts) 166-181 Hz, seconds 18-24 of hts
# 186-296 Hz, forig 186 Hz (female). The recordings hold about 14 s of female speech in all,
# so both female speakers are joined into one voice.
JOINED = [
    ("codec2-male-a", [("hts1", 0, None), ("kristoff", 0, None)]),
    ("codec2-male-b", [("mmt1", 0, None), ("big_dog", 0, None), ("g3plx", 0, None)]),
    ("codec2-female", [("hts", 6, 6), ("hts", 18, 6), ("forig", 0, None)]),
]
RECORDING_FILES = sorted({piece for _, pieces in JOINED for piece, _, _ in pieces})


def have_recordings():
    return all(os.path.isfile(os.path.join(RECORDINGS, name + ".raw"))
               for name in RECORDING_FILES)


def join_recordings(work, rate):
    """The joined voices as float WAV files at rate Hz in work: (stem, path) pairs. Each piece
    is set to the same peak (-20 dBFS, then the whole to -3 dBFS) before joining, with 0.3 s of silence between."""
    if not have_recordings():
        raise BenchError("the recorded voices need Debian's codec2-examples (%s/*.raw); "
                         "scripts/channel.sh installs it" % RECORDINGS)
    raw = ["-t", "raw", "-r", str(RECORDING_RATE), "-e", "signed", "-b", "16", "-c", "1"]
    out = []
    for stem, pieces in JOINED:
        parts = []
        for i, (name, start, length) in enumerate(pieces):
            part = os.path.join(work, "%s-%d.wav" % (stem, i))
            trim = ["trim", str(start)] + ([str(length)] if length else [])
            sox(*raw, "--no-glob", os.path.join(RECORDINGS, name + ".raw"), "-e",
                "floating-point", "-b", "32", "-r", str(rate), "--no-glob", part, *trim,
                "highpass", "60", "norm", "-20", "pad", "0", "0.3")
            parts.append(part)
        path = os.path.join(work, stem + ".wav")
        sox(*(a for part in parts for a in ("--no-glob", part)), "-e", "floating-point", "-b",
            "32", "--no-glob", path, "gain", "-n", "-3")
        out.append((stem, path))
    return out
