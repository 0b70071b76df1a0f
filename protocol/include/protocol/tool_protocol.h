// The rules tarvo and its two sound tools must agree on: which side of a pass a tool faces, the
// voice side's decimation and centre, the clip level, the chunk and file sizes and the range of
// /dec= the tools serve. tarvo writes its command lines from these; the tools check against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/tool_settings.h"

namespace protocol {

// The voice side of every pass carries the 400 to 2500 Hz band: decimation 4 around its middle.
constexpr int kVoiceDecimation = 4;
constexpr int kVoiceCentreHz = 1450;

// The radio side runs at kVoiceDecimation x factor: a band factor times narrower.
constexpr int kDecimationPerFactor = kVoiceDecimation;

// The /dec= values the tools serve. The band kept is +-4200/dec Hz; at 1024 (factor 256) that
// is +-4 Hz, below which no voice is carried, and the band filter at the base rate grows past
// 50000 taps.
constexpr int kMinDecimation = 2;
constexpr int kMaxDecimation = 1024;

// Magnitude at which tarvo's engine clips its output samples; the playback tool plays it as
// full scale, and the radio side's capture brings a full-scale tone up to it.
constexpr int16_t kClipLevel = 20000;

// Samples the tools handle as one piece (/chunk=), and the most bytes tarvo asks of one capture
// file (/maxsize=).
constexpr int kChunkSamples = 512;
constexpr int kCaptureFileBytes = 8192;

// Every capture file holds at most this many bytes: tarvo takes a file's size as a signed
// 16-bit count and stops on one of 32768 bytes or more.
constexpr int kMaxFileBytes = 32767;

// The most bytes the playback tool takes in one output file. tarvo's output files have no
// limit of their own: its stage grows for as long as the previous file waits untaken, past
// 32 KiB whenever input comes faster than it is played (a sound file as the source, a full
// playback queue). This bound, about 95 minutes of the voice side's samples, only keeps a
// file planted in the exchange directory from filling the memory.
constexpr size_t kMaxOutputFileBytes = size_t{64} << 20;

// Which side of a pass a tool faces: the headset (voice) or the radio.
enum class Side { Voice, Radio };

// tarvo names the side in this environment variable of every tool it starts, as "voice" or
// "radio", so the command lines stay as they are.
inline constexpr std::string_view kSideVariable = variable_name(Variable::Side);

std::string_view side_name(Side side);

// The side of a tool started by hand, without kSideVariable: the one at the voice side's
// decimation and centre is the voice side. Factor 1 at 1450 Hz looks the same on both sides,
// which is why tarvo names the side.
constexpr Side side_by_numbers(int dec, double fc) {
  return dec == kVoiceDecimation && fc == kVoiceCentreHz ? Side::Voice : Side::Radio;
}

}  // namespace protocol
