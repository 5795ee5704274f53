#include "host/time_zone.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

TimeZone Zone(const char* name) {
  TimeZone zone;
  std::string why;
  EXPECT_TRUE(TimeZone::Find(name, &zone, &why)) << name << ": " << why;
  return zone;
}

// The seconds as Python's zoneinfo gives them (fold 0: the first showing of a repeated time, the
// offset before a skipped one).
TEST(TimeZone, LocalTimesBecomeSecondsByTheZonesRules) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute, second;
    int64_t seconds;
  };
  const Case cases[] = {
      {"UTC", 1980, 1, 1, 0, 0, 0, 315532800},
      {"UTC", 2107, 12, 31, 23, 59, 58, 4354819198},
      {"Europe/Berlin", 2022, 1, 15, 12, 0, 0, 1642244400},  // CET, +01:00
      {"Europe/Berlin", 2022, 7, 15, 12, 0, 0, 1657879200},  // CEST, +02:00
      // A time the clock shows twice is its first showing, in summer time.
      {"Europe/Berlin", 2019, 10, 27, 2, 30, 0, 1572136200},
      // A time the clock skips is read with the offset before: 02:30 CET, 01:30 UTC.
      {"Europe/Berlin", 2019, 3, 31, 2, 30, 0, 1553995800},
      {"America/New_York", 2019, 11, 3, 1, 30, 0, 1572759000},
      {"America/New_York", 2019, 3, 10, 2, 30, 0, 1552203000},
      {"Asia/Kolkata", 2000, 2, 29, 5, 30, 0, 951782400},
      {"Australia/Lord_Howe", 2020, 4, 5, 1, 45, 0, 1586011500},  // a half-hour change
  };
  for (const Case& c : cases) {
    const TimeZone zone = Zone(c.zone);
    const ZoneClock clock(zone);
    EXPECT_EQ(clock.Seconds(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
        << c.zone << " " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
        << c.minute;
  }
}

// The same time asked for after times of the other half of the year gives the same answer:
// the C library's guess would follow its last call.
TEST(TimeZone, TheAnswerDoesNotDependOnTheCallsBefore) {
  const TimeZone berlin = Zone("Europe/Berlin");
  const ZoneClock clock(berlin);
  const std::optional<int64_t> first = clock.Seconds(2019, 10, 27, 2, 30, 0);
  for (const int month : {1, 7, 12, 6}) {
    static_cast<void>(clock.Seconds(2019, month, 1, 12, 0, 0));
    EXPECT_EQ(clock.Seconds(2019, 10, 27, 2, 30, 0), first) << month;
    EXPECT_EQ(clock.Seconds(2019, 3, 31, 2, 30, 0), 1553995800) << month;
  }
}

TEST(TimeZone, TheZoneBeforeComesBack) {
  ::setenv("TZ", "America/New_York", 1);
  {
    const TimeZone tokyo = Zone("Asia/Tokyo");
    const ZoneClock clock(tokyo);
    EXPECT_EQ(clock.Seconds(2020, 1, 1, 9, 0, 0), 1577836800);
  }
  const char* tz = std::getenv("TZ");
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(std::string(tz), "America/New_York");
  ::unsetenv("TZ");
  {
    const TimeZone tokyo = Zone("Asia/Tokyo");
    const ZoneClock clock(tokyo);
  }
  EXPECT_EQ(std::getenv("TZ"), nullptr);
}

TEST(TimeZone, UtcByDefaultAndNoFileForIt) {
  const TimeZone zone;
  EXPECT_TRUE(zone.IsUtc());
  EXPECT_EQ(zone.Name(), "UTC");
  const ZoneClock clock(zone);
  EXPECT_EQ(clock.Seconds(2019, 10, 27, 2, 30, 0), 1572143400);
}

TEST(TimeZone, NamesThatAreNoZone) {
  for (const char* name :
       {"", "Nowhere/City", "/usr/share/zoneinfo/UTC", "../zoneinfo/UTC", "Europe/./Berlin",
        "Europe/", "/UTC", ".UTC", "Europe/Berlin\n", "UTC\x01", "Europe", "zone.tab",
        "CET-1CEST,M3.5.0,M10.5.0/3", ":UTC", "Europe\\Berlin"}) {
    TimeZone zone;
    std::string why;
    EXPECT_FALSE(TimeZone::Find(name, &zone, &why)) << name;
    EXPECT_NE(why.find("no time zone"), std::string::npos) << why;
    EXPECT_TRUE(zone.IsUtc()) << name;
  }
}

}  // namespace
