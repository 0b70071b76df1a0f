// Seconds since midnight from clock_gettime, truncated to hundredths.
#include "platform/system_clock.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

#include "platform/signals.h"

namespace tarvo::platform {

namespace {

constexpr double kSecondsPerDay = 86400.0;

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double localTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) * 1e-9;
}

// Readings carry hundredths: the pause between passes counts whole hundredths.
double toHundredths(double seconds) {
  return std::floor(seconds * 100.0) / 100.0;
}

}  // namespace

SystemClock::SystemClock(std::optional<double> startReading)
    : startReading_(startReading), startMonotonic_(monotonicSeconds()) {}

double SystemClock::secondsSinceMidnight() {
  if (!startReading_) return toHundredths(localTimeOfDay());
  const double reading = *startReading_ + (monotonicSeconds() - startMonotonic_);
  return toHundredths(std::fmod(reading, kSecondsPerDay));
}

void SystemClock::nap() {
  timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);  // a signal cuts it short; the check below sees it
  throwIfInterrupted();
}

std::unique_ptr<Clock> clockFromEnvironment() {
  const char* start = std::getenv("TARVO_TEST_CLOCK_START");
  if (start == nullptr || *start == '\0') return std::make_unique<SystemClock>();
  char* end = nullptr;
  const double reading = std::strtod(start, &end);
  if (*end != '\0' || !(reading >= 0 && reading < kSecondsPerDay))
    return std::make_unique<SystemClock>();
  return std::make_unique<SystemClock>(reading);
}

}  // namespace tarvo::platform
