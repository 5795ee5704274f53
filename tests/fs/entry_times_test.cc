/*
 * Checks how the packed time fields of 32-byte directory entries become calendar times, for both
 * FAT and exFAT. Two tests lay fields into a raw entry byte by byte and run the whole path: the
 * layout's reader gathers them into StoredTimes, DecodeEntryTimes turns that into optional times,
 * and FormatEntryTime gives the text compared. The others fill StoredTimes directly, to try
 * impossible dates, UTC offsets and the count of seconds without an entry around them.
 */
#include "fs/entry_times.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Nothing is range-checked, so the tests can build impossible dates such as month 13. The year has
// seven bits above month and day: 1980 packs as 0 and 2107 as 127, the last that fits. 2000-02-29
// gives 20 << 9 | 2 << 5 | 29 = 10333.
uint16_t PackDate(unsigned year, unsigned month, unsigned day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// Seconds are kept in steps of two, so an odd second is rounded down. The five-bit field has room
// for 60 and 62, which the tests use as invalid values.
uint16_t PackTime(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

// The date is widened first: from 2044 on its top bit is set, and shifting it as a promoted int
// would run into the sign bit.
uint32_t Packed(uint16_t date, uint16_t time) {
  return uint32_t{date} << 16 | time;
}

// Low byte first, as both layouts store their words. The caller keeps at + 1 below 32, since the
// array index is not checked.
void Put16(std::array<uint8_t, 32>& e, size_t at, uint16_t v) {
  e[at] = static_cast<uint8_t>(v);
  e[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A missing time becomes the text "null", so present and absent results go through the same string
// comparison.
std::string Shown(const std::optional<EntryTime>& t) {
  return t ? FormatEntryTime(*t) : std::string("null");
}

TEST(EntryTimes, FatFieldsAtTheirOffsets) {
  std::array<uint8_t, 32> e{};
  // 145 units of 10 ms are 1.45 s, which carry the stored 05:06:06 to 05:06:07.45.
  e[13] = 145;
  Put16(e, 14, PackTime(5, 6, 6));
  Put16(e, 16, PackDate(2021, 3, 4));
  Put16(e, 18, PackDate(2022, 8, 1));
  Put16(e, 22, PackTime(13, 14, 14));
  Put16(e, 24, PackDate(2022, 7, 15));
  const StoredTimes s = FatStoredTimes(e);
  EXPECT_EQ(s.layout, TimeLayout::Fat);
  EXPECT_EQ(s.modified, Packed(PackDate(2022, 7, 15), PackTime(13, 14, 14)));
  const EntryTimes t = DecodeEntryTimes(s);
  EXPECT_EQ(Shown(t.created), "2021-03-04T05:06:07.45");
  EXPECT_EQ(Shown(t.modified), "2022-07-15T13:14:14");
  EXPECT_EQ(Shown(t.accessed), "2022-08-01");
  // The bytes around the time fields (attribute, cluster, size) are not times.
  e.fill(0xFF);
  e[13] = 0;
  Put16(e, 14, 0);
  Put16(e, 16, 0);
  Put16(e, 18, 0);
  Put16(e, 22, 0);
  Put16(e, 24, 0);
  // A zero date has month 0 and day 0, so none of the three decodes.
  const EntryTimes none = DecodeEntryTimes(FatStoredTimes(e));
  EXPECT_FALSE(none.created || none.modified || none.accessed);
}

TEST(EntryTimes, ExfatFieldsAtTheirOffsets) {
  std::array<uint8_t, 32> e{};
  e[0] = 0x85;
  // Here the time word comes before its date, and the last access has a time too, unlike FAT's.
  Put16(e, 8, PackTime(20, 37, 46));
  Put16(e, 10, PackDate(2026, 12, 31));
  Put16(e, 12, PackTime(20, 37, 48));
  Put16(e, 14, PackDate(2026, 12, 31));
  Put16(e, 16, PackTime(1, 2, 4));
  Put16(e, 18, PackDate(2027, 1, 1));
  e[20] = 100;
  // The last write has its own 10 ms units: 48 s + 1.99 s shows as 49.99.
  e[21] = 199;
  e[22] = 0x80;         // +00:00
  e[23] = 0x80 | 0x08;  // +02:00
  // The low seven bits are a signed count of quarter hours: 0x7C is 124 - 128 = -4, one hour
  // behind UTC.
  e[24] = 0x80 | 0x7C;  // -01:00
  const StoredTimes s = ExfatStoredTimes(e);
  EXPECT_EQ(s.layout, TimeLayout::Exfat);
  const EntryTimes t = DecodeEntryTimes(s);
  EXPECT_EQ(Shown(t.created), "2026-12-31T20:37:47.00+00:00");
  EXPECT_EQ(Shown(t.modified), "2026-12-31T20:37:49.99+02:00");
  EXPECT_EQ(Shown(t.accessed), "2027-01-01T01:02:04-01:00");
  ASSERT_TRUE(t.modified && t.accessed);
  // UTC is the wall clock minus the offset, so +02:00 takes 7200 seconds off and -01:00 adds 3600.
  EXPECT_EQ(UtcSeconds(*t.modified), WallClockSeconds(*t.modified) - 7200);
  EXPECT_EQ(UtcSeconds(*t.accessed), WallClockSeconds(*t.accessed) + 3600);
}

TEST(EntryTimes, OnlyWhatCanBeATimeIsDecoded) {
  const uint16_t goodDate = PackDate(2000, 2, 29);
  const uint16_t goodTime = PackTime(23, 59, 58);
  struct Case {
    uint16_t date;
    uint16_t time;
    uint8_t units10ms;
    const char* created;   // FAT's creation time, with the 10 ms units
    const char* modified;  // the last write, the same fields without them
    bool accessed;         // the date alone is one
  };
  // The rows sit on both sides of each limit: 199 units pass and 200 do not; 2000 is a leap year
  // and 2100 is not. A bad time spoils creation and last write but leaves the access date
  // standing.
  const Case cases[] = {
      {goodDate, goodTime, 0, "2000-02-29T23:59:58.00", "2000-02-29T23:59:58", true},
      {goodDate, goodTime, 199, "2000-02-29T23:59:59.99", "2000-02-29T23:59:58", true},
      {goodDate, goodTime, 100, "2000-02-29T23:59:59.00", "2000-02-29T23:59:58", true},
      {goodDate, goodTime, 200, "null", "2000-02-29T23:59:58", true},
      {goodDate, 0, 0, "2000-02-29T00:00:00.00", "2000-02-29T00:00:00", true},
      {0, 0, 0, "null", "null", false},
      {0, goodTime, 0, "null", "null", false},
      {PackDate(2001, 2, 29), goodTime, 0, "null", "null", false},
      {PackDate(2100, 2, 29), goodTime, 0, "null", "null", false},
      {PackDate(2004, 2, 29), 0, 0, "2004-02-29T00:00:00.00", "2004-02-29T00:00:00", true},
      {PackDate(2020, 4, 31), goodTime, 0, "null", "null", false},
      {PackDate(2020, 12, 31), 0, 0, "2020-12-31T00:00:00.00", "2020-12-31T00:00:00", true},
      {PackDate(2020, 0, 5), goodTime, 0, "null", "null", false},
      {PackDate(2020, 13, 5), goodTime, 0, "null", "null", false},
      {PackDate(2020, 1, 0), goodTime, 0, "null", "null", false},
      {PackDate(2107, 12, 31), 0, 0, "2107-12-31T00:00:00.00", "2107-12-31T00:00:00", true},
      {PackDate(1980, 1, 1), 0, 0, "1980-01-01T00:00:00.00", "1980-01-01T00:00:00", true},
      {goodDate, PackTime(24, 0, 0), 0, "null", "null", true},
      {goodDate, PackTime(0, 60, 0), 0, "null", "null", true},
      {goodDate, PackTime(0, 0, 60), 0, "null", "null", true},
      {goodDate, PackTime(31, 63, 62), 0, "null", "null", true},
  };
  for (const Case& c : cases) {
    StoredTimes s;
    s.created = Packed(c.date, c.time);
    s.created10ms = c.units10ms;
    s.modified = s.created;
    // The low half stays zero, as FAT stores no access time.
    s.accessed = uint32_t{c.date} << 16;
    const EntryTimes t = DecodeEntryTimes(s);
    EXPECT_EQ(Shown(t.created), c.created) << c.date << " " << c.time;
    EXPECT_EQ(Shown(t.modified), c.modified) << c.date << " " << c.time;
    EXPECT_EQ(t.accessed.has_value(), c.accessed) << c.date;
    if (t.accessed) {
      char date[16];
      // The expected date is unpacked from the raw bits, apart from the decoder: 10333 >> 9 is 20,
      // hence 2000.
      std::snprintf(date, sizeof date, "%04u-%02u-%02u", 1980u + (c.date >> 9), (c.date >> 5) & 15u,
                    c.date & 31u);
      EXPECT_EQ(Shown(t.accessed), date);
    }
  }
}

TEST(EntryTimes, UtcOffsets) {
  struct Case {
    uint8_t stored;
    const char* shown;  // after the time
  };
  // Without the top bit there is no offset, whatever the rest says. The accepted range ends at
  // 0xB8 (56 quarters, +14:00) and 0xD0 (80 - 128 = -48 quarters, -12:00); one step beyond either,
  // the offset is dropped but the time is still shown.
  const Case cases[] = {
      {0x00, ""},       {0x08, ""}, {0x80, "+00:00"}, {0x81, "+00:15"}, {0x88, "+02:00"},
      {0xB8, "+14:00"}, {0xB9, ""}, {0xBF, ""},       {0xFF, "-00:15"}, {0xD0, "-12:00"},
      {0xCF, ""},       {0xC0, ""}, {0xEC, "-05:00"}, {0xA6, "+09:30"}, {0x95, "+05:15"},
  };
  for (const Case& c : cases) {
    StoredTimes s;
    s.layout = TimeLayout::Exfat;
    s.modified = Packed(PackDate(2024, 6, 1), PackTime(12, 0, 0));
    s.modifiedUtcOffset = c.stored;
    const EntryTimes t = DecodeEntryTimes(s);
    ASSERT_TRUE(t.modified);
    EXPECT_EQ(FormatEntryTime(*t.modified), std::string("2024-06-01T12:00:00.00") + c.shown)
        << int{c.stored};
    EXPECT_EQ(UtcSeconds(*t.modified).has_value(), *c.shown != '\0');
  }
}

TEST(EntryTimes, WallClockSecondsAgreeWithTheCLibrary) {
  for (unsigned year = 1980; year <= 2107; ++year) {
    for (unsigned month = 1; month <= 12; ++month) {
      for (unsigned day : {1u, 15u, 28u}) {
        StoredTimes s;
        // Days up to 28 exist in every month, and the derived hour, minute and even second stay in
        // range, so packing loses nothing.
        s.modified = Packed(PackDate(year, month, day), PackTime(year % 24, month * 4, day * 2));
        const std::optional<EntryTime> t = DecodeEntryTimes(s).modified;
        ASSERT_TRUE(t);
        struct tm civil {};
        civil.tm_year = static_cast<int>(year) - 1900;
        civil.tm_mon = static_cast<int>(month) - 1;
        civil.tm_mday = static_cast<int>(day);
        civil.tm_hour = static_cast<int>(year % 24);
        civil.tm_min = static_cast<int>(month * 4);
        civil.tm_sec = static_cast<int>(day * 2);
        // timegm reads the fields as UTC, so the machine's own time zone cannot change the result.
        EXPECT_EQ(WallClockSeconds(*t), int64_t{timegm(&civil)}) << year << "-" << month;
      }
    }
  }
}

}  // namespace
