"""16-bit mono WAV files, the sound files the tests and benches make and measure: values as
floats in -1..1 (full scale 32768), or as the integers on file; and 32-bit float WAV files that
keep any value, not-a-number and infinities too, for the tests of files that hold them."""

import array
import struct
import sys
import wave


class WavError(Exception):
    pass


def _to_ints(values):
    """Floats in -1..1 as 16-bit integers, rounded and clipped to the 16-bit range."""
    return array.array("h", (max(-32768, min(32767, round(v * 32767))) for v in values))


def _on_file(samples):
    """The bytes of 16-bit samples, little-endian as WAV keeps them."""
    if sys.byteorder == "big":
        samples = array.array("h", samples)
        samples.byteswap()
    return samples.tobytes()


def read_wav_ints(path, rate=None):
    """The rate and the samples (an array of 16-bit integers) of a 16-bit mono WAV file; when
    rate is given, a file at another rate is refused."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise WavError("%s is not 16-bit mono" % path)
        if rate is not None and w.getframerate() != rate:
            raise WavError("%s is at %d Hz, not %d Hz" % (path, w.getframerate(), rate))
        file_rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return file_rate, samples


def read_wav(path, rate=None):
    """The rate and the values (floats, full scale 1) of a 16-bit mono WAV file."""
    file_rate, samples = read_wav_ints(path, rate)
    return file_rate, [v / 32768 for v in samples]


def write_wav_ints(path, samples, rate):
    """Writes 16-bit integers as a mono WAV file at rate Hz."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(_on_file(array.array("h", samples)))


def write_wav(path, values, rate):
    """Writes floats (full scale 1, clipped beyond) as a 16-bit mono WAV file at rate Hz."""
    write_wav_ints(path, _to_ints(values), rate)


def write_float_wav(path, values, rate, frames=None):
    """Writes floats as they are (NaN and infinities too) as a mono 32-bit float WAV file at rate
    Hz. frames, when given, is what the header claims instead of len(values)."""
    data = array.array("f", values)
    if sys.byteorder == "big":
        data.byteswap()
    claimed = 4 * (len(values) if frames is None else frames)
    header = (b"RIFF" + struct.pack("<I", min(36 + claimed, 2**32 - 1)) + b"WAVE" +
              b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, rate, min(4 * rate, 2**32 - 1), 4, 32) +
              b"data" + struct.pack("<I", min(claimed, 2**32 - 1)))
    with open(path, "wb") as f:
        f.write(header + data.tobytes())
