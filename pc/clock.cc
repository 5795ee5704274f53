/*
 * Turns times of day into milliseconds and back, and gives the time and pauses from the system or
 * from a counter. Both clocks fill the same DosTime, so callers need not know which one runs.
 */
#include "pc/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

uint32_t MillisecondsOfDay(const DosTime& time) {
  return ((time.hour * 60u + time.minute) * 60u + time.second) * 1000u + time.hundredths * 10u;
}

uint32_t ElapsedMsOfDay(uint32_t fromMs, uint32_t toMs) {
  // The day is added before subtracting so that passing midnight cannot go below zero: from
  // 86,399,000 to 1,000 gives 2,000.
  return static_cast<uint32_t>((uint64_t{toMs} + kMsPerDay - fromMs) % kMsPerDay);
}

DosTime RealClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceSecond = now - std::chrono::time_point_cast<std::chrono::seconds>(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
  DosTime time;
  time.hour = static_cast<uint8_t>(local.tm_hour);
  time.minute = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as the last second of its minute.
  time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // The cast to whole seconds rounds toward zero, so a time before 1970 leaves a negative rest,
  // which reads as 0 hundredths.
  time.hundredths = static_cast<uint8_t>(ms < 0 ? 0 : (ms / 10) % 100);
  return time;
}

void RealClock::Pause(uint32_t pauseMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
}

DosTime VirtualClock::Now() {
  DosTime time;
  uint32_t rest = nowMs_;
  time.hour = static_cast<uint8_t>(rest / 3600000u);
  rest %= 3600000u;
  time.minute = static_cast<uint8_t>(rest / 60000u);
  rest %= 60000u;
  time.second = static_cast<uint8_t>(rest / 1000u);
  time.hundredths = static_cast<uint8_t>(rest % 1000u / 10u);
  return time;
}

void VirtualClock::Advance(uint32_t elapsedMs) {
  // The sum is taken in 64 bits, since a large elapsedMs could overflow 32 bits before the wrap.
  nowMs_ = static_cast<uint32_t>((uint64_t{nowMs_} + elapsedMs) % kMsPerDay);
}
