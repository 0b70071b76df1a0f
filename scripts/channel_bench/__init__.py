"""The channel bench: how intelligible tarvo is over a noisy, mistuned, fading HF channel,
next to plain analog SSB, scored with STOI and ESTOI against the clean voice.

scripts/channel.sh is the documented front (it installs what is missing, builds, and picks
a Python with matplotlib); `python3 -m channel_bench` (with scripts/ and python/ on
PYTHONPATH) takes a finished build with --bin-dir.

All systems share one receiver, as on a real radio: the channel (tarvo-channel: fading,
then frequency offset, then noise), the receiver's SSB filter (sox sinc 300-2700) and a
level set so the peak is at -1 dBFS (the receiver's AGC; it also keeps the 16-bit sound
files from clipping when the noise is strong). For SSB that is the output; tarvo's real
receive pass then spreads the narrow band back out, and FreeDV's receiver (where the build
has freedv_pass) decodes its modem signal. The transmitted signals are cut to where they
are above -60 dB of their peak (plus 20 ms), so that "equal average power" compares the
transmissions of the voice and not the silence around them.

Modules: experiments (the systems and channel points), voices (the recorded voices joined
from Debian's packages), commands (running a program),
runs (the passes and the bench's and the sweep's job graphs), scheduler (the job pool and
its progress bar), scoring (tarvo-measure's figures, the receivers' SNR, the threshold
SNR), reporting (tables, CSV, plots), __main__ (the command line).
"""
