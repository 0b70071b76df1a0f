// The log of a background tool process, appended with a local time stamp and the process id.
#include "daemon/tool_log.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace sndtools {

ToolLog::ToolLog(const RunDirectory& run_dir, std::string_view tool)
    : fd_(run_dir.open_own_file(std::string(tool) + ".log", RunDirectory::Access::Append)),
      tool_(tool) {}

void ToolLog::write(std::string_view line) {
  if (!fd_.valid()) return;
  auto now = std::chrono::system_clock::now();
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  struct tm local {};
  ::localtime_r(&seconds, &local);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp,
                "%04d-%02d-%02d %02d:%02d:%02d.%03d %s[%d]: ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis.count()), tool_.c_str(), static_cast<int>(::getpid()));
  std::string text = stamp + std::string(line) + "\n";
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), text.data(), text.size());
}

bool CounterReport::due(std::initializer_list<size_t> counts, bool final) {
  auto now = std::chrono::steady_clock::now();
  std::vector<size_t> current(counts);
  if (!final && (current == last_ || now - last_time_ < std::chrono::seconds(1))) return false;
  last_ = std::move(current);
  last_time_ = now;
  return true;
}

}  // namespace sndtools
