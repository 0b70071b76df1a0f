"""The bench's recorded voices: human speech that Debian ships, the codec test recordings of
codec2-examples (8 kHz 16-bit mono raw files) and the telephony prompts of
asterisk-core-sounds-en-wav (8 kHz 16-bit mono WAV), joined into voices of 11-15 s."""

import os

from .commands import BenchError, sox

RECORDINGS = "/usr/share/codec2/raw"
PROMPTS = "/usr/share/asterisk/sounds/en_US_f_Allison"
RECORDING_RATE = 8000
RAW = ["-t", "raw", "-r", str(RECORDING_RATE), "-e", "signed", "-b", "16", "-c", "1"]
# Each source: its directory, its files' suffix, sox's input format for them and the Debian
# package that installs them.
SOURCES = {
    "codec2": (RECORDINGS, ".raw", RAW, "codec2-examples"),
    "prompts": (PROMPTS, ".wav", [], "asterisk-core-sounds-en-wav"),
}
# Each joined voice: its name, its source and its pieces, (file, start s, length s or None for
# the rest). Male and female were told apart by the median pitch of the voiced frames
# (normalised autocorrelation over 40 ms frames, 40..400 Hz): hts1 94-112 Hz, kristoff 87,
# mmt1 107, big_dog 83, g3plx 127 (male); hts2 (seconds 6-12 of hts) 166-181 Hz, seconds 18-24
# of hts 186-296 Hz, forig 186 Hz (female). The codec recordings hold about 14 s of female
# speech in all, so both female speakers there are joined into one voice; the prompts' speaker
# is a second female voice (vm-intro 205 Hz, ss-noservice 195, tt-weasels 211), three whole
# sentences of hers.
JOINED = [
    ("codec2-male-a", "codec2", [("hts1", 0, None), ("kristoff", 0, None)]),
    ("codec2-male-b", "codec2", [("mmt1", 0, None), ("big_dog", 0, None), ("g3plx", 0, None)]),
    ("codec2-female", "codec2", [("hts", 6, 6), ("hts", 18, 6), ("forig", 0, None)]),
    ("prompts-female", "prompts", [("vm-intro", 0, None), ("ss-noservice", 0, None),
                                   ("tt-weasels", 0, None)]),
]


def recording(source, name):
    directory, suffix, _, _ = SOURCES[source]
    return os.path.join(directory, name + suffix)


def missing_packages():
    """The Debian packages whose recordings the joined voices need and do not find."""
    return sorted({SOURCES[source][3] for _, source, pieces in JOINED for name, _, _ in pieces
                   if not os.path.isfile(recording(source, name))})


def join_recordings(work, rate):
    """The joined voices as float WAV files at rate Hz in work: (stem, path) pairs. Each piece
    is set to the same peak (-20 dBFS, then the whole to -3 dBFS) before joining, with 0.3 s of
    silence between."""
    missing = missing_packages()
    if missing:
        raise BenchError("the recorded voices need Debian's %s (apt-get install %s; "
                         "scripts/channel.sh installs them)"
                         % (" and ".join(missing), " ".join(missing)))
    out = []
    for stem, source, pieces in JOINED:
        form = SOURCES[source][2]
        parts = []
        for i, (name, start, length) in enumerate(pieces):
            part = os.path.join(work, "%s-%d.wav" % (stem, i))
            trim = ["trim", str(start)] + ([str(length)] if length else [])
            sox(*form, "--no-glob", recording(source, name), "-e", "floating-point", "-b",
                "32", "-r", str(rate), "--no-glob", part, *trim, "highpass", "60", "norm", "-20",
                "pad", "0", "0.3")
            parts.append(part)
        path = os.path.join(work, stem + ".wav")
        sox(*(a for part in parts for a in ("--no-glob", part)), "-e", "floating-point", "-b",
            "32", "--no-glob", path, "gain", "-n", "-3")
        out.append((stem, path))
    return out
