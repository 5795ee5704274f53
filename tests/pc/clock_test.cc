/*
 * Checks a simulated clock, which moves only when told, against exact values, and the real clock
 * against the system's own within tolerances. Times are compared as milliseconds since midnight,
 * so differences in the real-clock tests go through ElapsedMsOfDay, which stays right when
 * midnight falls between two readings.
 */
#include "pc/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

TEST(ClockTest, VirtualClockSplitsItsTimeOfDay) {
  const struct {
    uint32_t ms;
    DosTime time;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {12u * 3600u * 1000u, {12, 0, 0, 0}},
      {((13u * 60u + 7u) * 60u + 42u) * 1000u + 379u, {13, 7, 42, 37}},
      {kMsPerDay - 1, {23, 59, 59, 99}},
  };
  for (const auto& c : cases) {
    VirtualClock clock(c.ms);
    const DosTime time = clock.Now();
    EXPECT_EQ(time.hour, c.time.hour) << c.ms;
    EXPECT_EQ(time.minute, c.time.minute) << c.ms;
    EXPECT_EQ(time.second, c.time.second) << c.ms;
    EXPECT_EQ(time.hundredths, c.time.hundredths) << c.ms;
    // A DosTime holds hundredths, so the way back to milliseconds loses the last digit: 379 ms
    // gives 37 hundredths and returns as 370.
    EXPECT_EQ(MillisecondsOfDay(time), c.ms / 10 * 10) << c.ms;
  }
}

TEST(ClockTest, VirtualClockStartsAtNoonAndMovesOnlyWhenTold) {
  VirtualClock clock;
  EXPECT_EQ(clock.NowMs(), 12u * 3600u * 1000u);
  clock.Now();
  clock.Now();
  EXPECT_EQ(clock.NowMs(), 12u * 3600u * 1000u);
  clock.Pause(250);
  clock.Advance(750);
  EXPECT_EQ(clock.NowMs(), 12u * 3600u * 1000u + 1000u);
}

TEST(ClockTest, VirtualClockWrapsAtMidnight) {
  VirtualClock clock(kMsPerDay - 500);
  clock.Pause(700);
  EXPECT_EQ(clock.NowMs(), 200u);
  EXPECT_EQ(clock.Now().hour, 0);
  clock.Advance(0xFFFFFFFFu);  // far more than a day: still a time of day
  EXPECT_LT(clock.NowMs(), kMsPerDay);
  // The 200ull makes the sum 64 bits wide; in 32 bits it would wrap to 199 before the modulo.
  EXPECT_EQ(clock.NowMs(), static_cast<uint32_t>((200ull + 0xFFFFFFFFull) % kMsPerDay));
  EXPECT_EQ(VirtualClock(kMsPerDay + 5).NowMs(), 5u);
}

TEST(ClockTest, ElapsedTimePassesMidnight) {
  EXPECT_EQ(ElapsedMsOfDay(1000, 4000), 3000u);
  // 1000 ms remain before midnight and 2000 follow it, giving 3000.
  EXPECT_EQ(ElapsedMsOfDay(kMsPerDay - 1000, 2000), 3000u);
  EXPECT_EQ(ElapsedMsOfDay(5, 5), 0u);
}

TEST(ClockTest, RealClockGivesTheLocalTimeOfDay) {
  RealClock clock;
  const std::time_t before = std::time(nullptr);
  const DosTime time = clock.Now();
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_LE(time.hour, 23);
  EXPECT_LE(time.minute, 59);
  EXPECT_LE(time.second, 59);
  EXPECT_LE(time.hundredths, 99);
  // Whole seconds only, so up to 999 ms of the 2000 allowed can come from the dropped fraction.
  const uint32_t expected =
      static_cast<uint32_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000u;
  // The two readings lie within a second or two of each other, maybe across midnight.
  EXPECT_LE(ElapsedMsOfDay(expected, MillisecondsOfDay(time)), 2000u);
}

TEST(ClockTest, RealClockPauseSleepsAndIgnoresAdvance) {
  RealClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.Pause(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  const uint32_t before = MillisecondsOfDay(clock.Now());
  // An hour's jump would far exceed the 2000 ms allowed below.
  clock.Advance(3600u * 1000u);
  EXPECT_LE(ElapsedMsOfDay(before, MillisecondsOfDay(clock.Now())), 2000u);
}

}  // namespace
