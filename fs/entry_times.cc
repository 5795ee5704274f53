/*
 * Turns the packed time fields of FAT and exFAT directory entries into checked calendar times, and
 * those into text or seconds. The raw fields travel in StoredTimes, whose layout tells
 * DecodeEntryTimes which parts count for each time. The checks happen during decoding; the
 * formatting and the second counts take their EntryTime as it is.
 */
#include "fs/entry_times.h"

#include <cstdio>

#include "host/little_endian.h"

namespace {

constexpr uint8_t kOffsetValid = 0x80;
constexpr uint8_t kMax10ms = 199;
// exFAT's offsets run from -12:00 to +14:00.
constexpr int kMinQuarterHours = -48;
constexpr int kMaxQuarterHours = 56;

bool IsLeap(uint32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// An offset that is unmarked or out of range gives none, and the time is then kept as a local one.
// For example 0x84 is 4 quarters, +60 minutes, and 0xEC is 0x6C - 0x80 = -20 quarters, -300
// minutes.
std::optional<int16_t> OffsetMinutes(uint8_t stored) {
  if ((stored & kOffsetValid) == 0) return std::nullopt;
  // Seven bits, two's complement.
  const int quarters = (stored & 0x40) != 0 ? int{stored & 0x7F} - 0x80 : int{stored & 0x7F};
  // Seven bits reach from -64 to 63, further than the offsets allowed.
  if (quarters < kMinQuarterHours || quarters > kMaxQuarterHours) return std::nullopt;
  return static_cast<int16_t>(quarters * 15);
}

// A date alone when `clock` is false; the 10 ms units count only where `hundredths` is set.
std::optional<EntryTime> Decode(uint32_t packed, bool clock, bool hundredths, uint8_t units10ms,
                                std::optional<int16_t> offset) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  EntryTime t;
  // Seven bits of year end at 2107. A date of 0x5A21 gives 1980 + 45 = 2025, month 1, day 1.
  t.year = static_cast<uint16_t>(1980 + (date >> 9));
  const uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  // The month is tested before DaysInMonth uses it. A zero field has month 0 and so ends here as
  // no time.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(t.year, month)) return std::nullopt;
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hasClock = clock;
  if (clock) {
    const uint32_t hour = time >> 11;
    const uint32_t minute = (time >> 5) & 0x3F;
    const uint32_t second = (time & 0x1F) * 2;
    // Five bits of half seconds can hold 30 and 31, which would be seconds 60 and 62.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (hundredths && units10ms > kMax10ms) return std::nullopt;
    t.hour = static_cast<uint8_t>(hour);
    t.minute = static_cast<uint8_t>(minute);
    // An even second at most 58, so that the second 10 ms hundred stays within the minute.
    t.second = static_cast<uint8_t>(second + (hundredths ? units10ms / 100 : 0));
    // With a packed second of 58, 137 units give second 59 and 37 hundredths.
    t.hundredths = static_cast<uint8_t>(hundredths ? units10ms % 100 : 0);
    t.hasHundredths = hundredths;
    t.utcOffsetMinutes = offset;
  }
  return t;
}

}  // namespace

StoredTimes ExfatStoredTimes(std::span<const uint8_t, 32> entry) {
  StoredTimes s;
  s.created = LittleEndian32(entry, 8);
  s.modified = LittleEndian32(entry, 12);
  s.accessed = LittleEndian32(entry, 16);
  s.created10ms = entry[20];
  s.modified10ms = entry[21];
  s.createdUtcOffset = entry[22];
  s.modifiedUtcOffset = entry[23];
  s.accessedUtcOffset = entry[24];
  s.layout = TimeLayout::Exfat;
  return s;
}

EntryTimes DecodeEntryTimes(const StoredTimes& s) {
  EntryTimes t;
  if (s.layout == TimeLayout::Fat) {
    t.created = Decode(s.created, true, true, s.created10ms, std::nullopt);
    t.modified = Decode(s.modified, true, false, 0, std::nullopt);
    t.accessed = Decode(s.accessed, false, false, 0, std::nullopt);
  } else {
    t.created = Decode(s.created, true, true, s.created10ms, OffsetMinutes(s.createdUtcOffset));
    t.modified = Decode(s.modified, true, true, s.modified10ms, OffsetMinutes(s.modifiedUtcOffset));
    // An exFAT entry has no 10 ms field for the access time, so it keeps its two-second steps.
    t.accessed = Decode(s.accessed, true, false, 0, OffsetMinutes(s.accessedUtcOffset));
  }
  return t;
}

std::string FormatEntryTime(const EntryTime& t) {
  // Room for any field values: with each at its type's maximum the text has 36 characters, so no
  // snprintf is cut short and `n` stays the true length.
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{t.year}, unsigned{t.month},
                        unsigned{t.day});
  if (t.hasClock) {
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "T%02u:%02u:%02u",
                       unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    if (t.hasHundredths)
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%02u",
                         unsigned{t.hundredths});
    if (t.utcOffsetMinutes) {
      const int minutes = *t.utcOffsetMinutes;
      // The sign is printed apart, since -30 / 60 is 0 and would lose it: -30 minutes must read
      // -00:30.
      const int magnitude = minutes < 0 ? -minutes : minutes;
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%c%02d:%02d",
                         minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return std::string(text, static_cast<size_t>(n));
}

int64_t WallClockSeconds(const EntryTime& t) {
  // Days from 1970-01-01 of a proleptic Gregorian date, counted in 400-year eras from March.
  const int64_t y = int64_t{t.year} - (t.month <= 2 ? 1 : 0);
  // Rounds toward zero, which is right because y is never negative for a decoded year.
  const int64_t era = y / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthFromMarch = t.month > 2 ? t.month - 3 : t.month + 9;
  // With March as month 0 the leap day falls last in the year and shifts no other month. The
  // fraction gives the days before a month: 0 for March, 155 / 5 = 31 for April.
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + t.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 is the day count of 1970-01-01 itself: 4 * 146097 + 135080.
  const int64_t days = era * 146097 + dayOfEra - 719468;
  // A date alone counts as midnight, its clock fields having stayed 0.
  return days * 86400 + int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + t.second;
}

std::optional<int64_t> UtcSeconds(const EntryTime& t) {
  if (!t.utcOffsetMinutes) return std::nullopt;
  // Offsets count east of UTC, so they are subtracted: 01:00 at +01:00 is 00:00 UTC.
  return WallClockSeconds(t) - int64_t{*t.utcOffsetMinutes} * 60;
}
