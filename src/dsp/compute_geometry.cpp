// Computing the grain geometry of one pass, every integer step checked in 16 bits.
#include "dsp/compute_geometry.h"

#include "protocol/tool_protocol.h"
#include "tarvo/checked.h"

namespace tarvo {

namespace {

// ((sum \ 64) + 1) x 64: the history rounded up past the next multiple of 64.
int16_t roundUpPast64(int16_t sum) {
  const char* where = "keep";
  return mul16(add16(static_cast<int16_t>(sum / 64), 1, where), 64, where);
}

}  // namespace

void computeHops(StretchGeometry& g, const Settings& s, int16_t direction, int16_t Nprev) {
  const char* where = "Grain-Geometrie";
  if (direction == kModeReceive) {
    g.hopIn = s.period;
    g.hopOut = mul16(s.factor, g.hopIn, where);
    g.keep = roundUpPast64(add16(sub16(g.hopOut, g.hopIn, where), Nprev, where));
  } else {
    g.hopOut = s.period;
    g.hopIn = mul16(s.factor, g.hopOut, where);
    // factor x hopIn is factor^2 x period here, not hopIn - hopOut.
    g.keep = roundUpPast64(add16(mul16(s.factor, g.hopIn, where), Nprev, where));
  }
}

void finishGeometry(StretchGeometry& g, const Settings& s) {
  const char* where = "Grain-Geometrie";
  g.step = sub16(g.hopIn, g.hopOut, where);
  // The 16-bit product, then a 32-bit float product with window, then rounded.
  const float taps = static_cast<float>(mul16(s.factor, s.period, where)) * s.window;
  g.N = round16(taps, where);
  g.need = mul16(g.keep, 2, where);
  g.outChunk = 64;
  g.limit = protocol::kClipLevel;
}

}  // namespace tarvo
