#pragma once

#include <cstdint>

// A time of day as DOS gives it.
struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

inline constexpr uint32_t kMsPerDay = 24u * 3600u * 1000u;

// Milliseconds after midnight of a time of day (to its hundredths).
uint32_t MillisecondsOfDay(const DosTime& time);

// Milliseconds from `fromMs` to `toMs`, both after midnight, passing midnight when `toMs` is the
// smaller.
uint32_t ElapsedMsOfDay(uint32_t fromMs, uint32_t toMs);

// The time of day and pauses. The window uses the real clock; headless runs use a virtual
// clock that moves only when the program pauses or the key script idles, so that timed waits
// are exact and instant in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosTime Now() = 0;
  virtual void Pause(uint32_t pauseMs) = 0;
  // Moves a virtual clock on without pausing (the key script's idle); the real clock ignores it.
  virtual void Advance(uint32_t elapsedMs) = 0;
};

// The local time of day of the machine; Pause sleeps.
class RealClock : public Clock {
 public:
  DosTime Now() override;
  void Pause(uint32_t pauseMs) override;
  void Advance(uint32_t) override {}
};

// Milliseconds since midnight, wrapping at 24 hours.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint32_t startMs = 12u * 3600u * 1000u) : nowMs_(startMs % kMsPerDay) {}
  DosTime Now() override;
  void Pause(uint32_t pauseMs) override { Advance(pauseMs); }
  void Advance(uint32_t elapsedMs) override;
  uint32_t NowMs() const { return nowMs_; }

 private:
  uint32_t nowMs_;
};
