// Processor time of the intake's wait alone: the real intake, publish and
// directory watch over an empty exchange directory, for a given number of
// seconds with no input file and no key. Usage: idle_wait [seconds [timeout ms]]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "exchange/intake.h"
#include "exchange/stager.h"
#include "platform/exchange_wait.h"

namespace {

// A keyboard nobody types on: its descriptor stays open and never readable.
class SilentConsole : public tarvo::platform::Console {
 public:
  SilentConsole(std::chrono::steady_clock::time_point end, int descriptor)
      : end_(end), descriptor_(descriptor) {}
  void print(std::string_view) override {}
  void newLine() override {}
  void toColumn1() override {}
  std::string readKey() override {
    ++keyReads;
    return std::chrono::steady_clock::now() >= end_ ? "q" : "";
  }
  std::string readLine(size_t) override { return {}; }
  void waitAnyKey() override {}
  bool redirected() const override { return true; }
  int keyboardDescriptor() const override { return descriptor_; }

  long long keyReads = 0;

 private:
  std::chrono::steady_clock::time_point end_;
  int descriptor_;
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 5;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tarvo-idle-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path dir = pattern;
  int keyboard[2];
  if (pipe(keyboard) != 0) return 2;

  const auto start = std::chrono::steady_clock::now();
  SilentConsole console(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds)),
                        keyboard[0]);
  const std::string inputFile = (dir / "in.dat").string();
  tarvo::OutputStage names{(dir / "out.dat").string(), (dir / "out.tmp").string()};
  tarvo::platform::ExchangeWait watch({inputFile, names.outputFile}, console, timeoutMs);
  tarvo::StretchGeometry geometry;
  geometry.keep = 64;
  geometry.need = 128;
  const tarvo::IntakeContext context{
      inputFile, &geometry, &console, &watch,
      [&names](tarvo::PassState& s) { tarvo::publishOutput(s, names); }};

  const double cpuBefore = cpuSeconds();
  tarvo::PassState state;
  tarvo::takeInput(state, context);
  const double cpu = cpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf(
      "idle wait, timeout %d ms: %.1f s, %lld passes (%.0f per second), "
      "%.1f ms processor time, %.3f %% of one core\n",
      timeoutMs, wall, console.keyReads, console.keyReads / wall, cpu * 1e3, 100.0 * cpu / wall);

  // The same number of blocking waits alone, without publish, probe and key:
  // what waking up every few milliseconds costs by itself on this machine.
  const double floorBefore = cpuSeconds();
  for (long long pass = 1; pass < console.keyReads; ++pass) watch.wait();
  const double floorCpu = cpuSeconds() - floorBefore;
  std::printf("  as many waits alone: %.1f ms processor time, %.3f %% of one core\n",
              floorCpu * 1e3, 100.0 * floorCpu / wall);
  fs::remove_all(dir);
  return 0;
}
