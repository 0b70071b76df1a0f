// Fuzzes a whole pass: settings, file cuts and file bytes from the input run
// through the real geometry, window table, intake, engine and stager over a
// private directory. A pass may end only by its key or with the program's
// own error stops; it never crashes, hangs or reads outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allowed_errors.h"
#include "dsp/compute_geometry.h"
#include "dsp/stretch_engine.h"
#include "dsp/window_table.h"
#include "exchange/intake.h"
#include "exchange/stager.h"

namespace {

namespace fs = std::filesystem;

// Takes bytes off the front of the fuzzer's input.
struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int16_t int16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
  float real() {
    uint32_t bits = static_cast<uint32_t>(byte()) | byte() << 8 | byte() << 16 |
                    static_cast<uint32_t>(byte()) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// Plays both tools: drops the next piece as the input file once the previous
// one was taken, takes the output file away, and presses a key when the
// pieces are used up.
class FakeTools : public tarvo::platform::Console, public tarvo::platform::ActivityWait {
 public:
  FakeTools(std::vector<std::string> pieces, std::string input, std::string output)
      : pieces_(std::move(pieces)), input_(std::move(input)), output_(std::move(output)) {}

  void wait() override {
    std::error_code ignored;
    fs::remove(output_, ignored);
    if (!fs::exists(input_) && next_ < pieces_.size()) {
      std::ofstream(input_, std::ios::binary) << pieces_[next_++];
    }
  }
  std::string readKey() override {
    // The intake reads the keyboard on every pass of its wait; keep it fed.
    if (++reads_ > 2 * pieces_.size() + 4) return "q";
    wait();
    return {};
  }
  void print(std::string_view) override {}
  void newLine() override {}
  void toColumn1() override {}
  std::string readLine(size_t) override { return {}; }
  void waitAnyKey() override {}
  bool redirected() const override { return true; }
  int keyboardDescriptor() const override { return -1; }

 private:
  std::vector<std::string> pieces_;
  std::string input_, output_;
  size_t next_ = 0;
  size_t reads_ = 0;
};

const fs::path& workDirectory() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tarvo-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  tarvo::Settings settings;
  // Settings over ranges that keep one run short; signs and zero included.
  settings.factor = static_cast<int16_t>(in.byte() % 12 - 2);
  settings.period = static_cast<int16_t>(in.byte() % 80 - 8);
  settings.window = in.real();
  settings.scale = in.real();
  const int16_t direction = (in.byte() & 1) ? tarvo::kModeTransmit : tarvo::kModeReceive;
  const int16_t Nprev = static_cast<int16_t>(in.int16() % 400);

  // The rest: pieces of 1 to 256 bytes, each length byte then its bytes.
  std::vector<std::string> pieces;
  while (in.size > 0 && pieces.size() < 64) {
    const size_t length = std::min<size_t>(in.byte() % 256 + 1, in.size);
    pieces.emplace_back(reinterpret_cast<const char*>(in.data), length);
    in.data += length;
    in.size -= length;
  }

  const fs::path& dir = workDirectory();
  tarvo::OutputStage names{(dir / "out.dat").string(), (dir / "out.tmp").string()};
  const std::string inputFile = (dir / "in.dat").string();
  FakeTools tools(pieces, inputFile, names.outputFile);
  try {
    if (settings.factor == 0) return 0;  // stops with division by zero before the geometry
    if (!(settings.window > -64 && settings.window < 64)) return 0;
    tarvo::StretchGeometry geometry;
    tarvo::computeHops(geometry, settings, direction, Nprev);
    tarvo::finishGeometry(geometry, settings);
    const tarvo::WindowTable window = tarvo::buildWindowTable(geometry.N, settings.scale);
    tarvo::PassState state;
    const tarvo::IntakeContext context{inputFile, &geometry, &tools, &tools,
                                       [&](tarvo::PassState& s) { publishOutput(s, names); }};
    tarvo::runEngine(
        state, geometry, window, [&](tarvo::PassState& s) { flushOutput(s, names); },
        [&](tarvo::PassState& s) { takeInput(s, context); });
    if (!state.output.empty()) __builtin_trap();  // a flush precedes every intake
  } catch (const tarvo::Error& e) {
    tarvo::fuzz::expectOneOf(
        e, {tarvo::kIllegalCall, tarvo::kOverflow, tarvo::kOutOfMemory, tarvo::kSubscriptRange});
  }
  std::error_code ignored;
  for (const char* name : {"in.dat", "out.dat", "out.tmp"}) fs::remove(dir / name, ignored);
  return 0;
}
