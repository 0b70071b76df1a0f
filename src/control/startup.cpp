// Start-up: the command tail read into Settings, and the usage text, whose environment part
// comes from the table of settings.
#include "control/startup.h"

#include <cfloat>
#include <cmath>

#include "protocol/tool_settings.h"
#include "tarvo/checked.h"
#include "tarvo/number_text.h"

namespace tarvo {

namespace {

// Position just past the first occurrence of option in the lower-cased tail,
// or npos when the option is absent.
size_t valueAt(std::string_view lowered, std::string_view option) {
  const size_t found = lowered.find(option);
  return found == std::string_view::npos ? found : found + option.size();
}

float toFloat(double value) {
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) raise(kOverflow, "Befehlszeile");
  return static_cast<float>(value);
}

// The file name after "/input=" or "/output=": leading blanks removed, cut
// before the first blank. Cut from the tail as typed, so it keeps its case.
std::string fileNameAt(std::string_view tail, size_t at) {
  std::string_view rest = tail.substr(at);
  const size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  rest = rest.substr(start);
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

Settings parseCommandTail(std::string_view tail) {
  const char* where = "Befehlszeile";
  const size_t start = tail.find_first_not_of(' ');
  tail = start == std::string_view::npos ? std::string_view{} : tail.substr(start);
  // Only A to Z are lowered, so byte positions match between the two copies.
  std::string lowered(tail);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view low = lowered;
  const auto number = [&](size_t at) { return readNumber(low.substr(at)); };
  constexpr size_t npos = std::string_view::npos;

  Settings s;
  if (valueAt(low, "/xp") != npos) s.prefix = kDetachPrefix;
  if (valueAt(low, "/tx") != npos) s.mode = kModeTransmit;
  if (valueAt(low, "/rx") != npos) s.mode = kModeReceive;
  if (size_t at = valueAt(low, "/period="); at != npos) s.period = round16(number(at), where);
  if (size_t at = valueAt(low, "/factor="); at != npos) s.factor = round16(number(at), where);
  if (size_t at = valueAt(low, "/freq="); at != npos) s.freq = toFloat(number(at));
  if (size_t at = valueAt(low, "/window="); at != npos) s.window = toFloat(number(at));
  if (size_t at = valueAt(low, "/scale="); at != npos) s.scale = toFloat(number(at));
  if (size_t at = valueAt(low, "/input="); at != npos) s.inputFile = fileNameAt(tail, at);
  if (size_t at = valueAt(low, "/output="); at != npos) s.outputFile = fileNameAt(tail, at);
  return s;
}

bool wantsUsage(int argc, const char* const* argv) {
  if (argc != 2) return false;
  const std::string_view arg = argv[1];
  return arg == "-h" || arg == "--help";
}

std::string usageText() {
  return R"(Usage: tarvo [/rx | /tx] [/factor=F] [/freq=HZ] [/period=P] [/window=W]
             [/scale=S] [/input=FILE] [/output=FILE] [/xp]

Squeezes the 400..2500 Hz voice band by a whole-number factor into a narrow
band around a centre frequency (transmit), or spreads such a band back out
(receive), by time-stretching complex baseband audio. The sound tools sndinput
and sndoutpt capture and play the audio; tarvo starts and stops them and
exchanges sample files with them.

Options (any case, anywhere in the command line; the first of each counts):
  /rx, /tx      start receiving (default) or transmitting; /rx wins over /tx
  /factor=F     bandwidth factor, a whole number (default 3)
  /freq=HZ      centre of the narrow band in Hz (default 1750)
  /period=P     grain hop on the narrow side in samples (default 24)
  /window=W     grain length in grain hops (default 1.25)
  /scale=S      output gain of the grain window (default 1)
  /input=FILE   capture file to read (default audio/in.dat)
  /output=FILE  playback file to write (default audio/out.dat)
  /xp           start the sound tools detached ("cmd /c start " prefix)

Keys during a pass:
  Enter  swap receive and transmit    b  new bandwidth factor
  f      new centre frequency         q  quit
  any other key restarts the same direction

Sample files: complex samples, I then Q, signed 16-bit little-endian. The
exchange directory must exist: before the first run, mkdir audio in the
working directory (or make the directories /input= and /output= name).

)" + protocol::environment_help(protocol::Program::Tarvo) +
         R"(
Example: tarvo /tx /factor=4 /freq=1500
)";
}

}  // namespace tarvo
