#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/little_endian.h"

// Whose layout a directory entry's time fields follow.
enum class TimeLayout : uint8_t {
  Fat,    // local times with no zone; the access time a date alone; hundredths on creation only
  Exfat,  // hundredths on creation and modification, a UTC offset on each time
};

// The time fields of one directory entry, as stored. FAT and exFAT share the DOS packing of a
// time and date in 32 bits: the time in the low 16 (seconds / 2, minutes, hours), the date in the
// high 16 (day, month, years since 1980).
struct StoredTimes {
  uint32_t created = 0;
  uint32_t modified = 0;  // FAT: the time and date of the last write
  uint32_t accessed = 0;  // FAT: a date alone, in the high 16 bits
  // Units of 10 ms past the packed even second, 0 to 199; exFAT alone stores modified10ms.
  uint8_t created10ms = 0;
  uint8_t modified10ms = 0;
  // exFAT: bit 7 set when valid, bits 0-6 a signed count of quarter hours east of UTC.
  uint8_t createdUtcOffset = 0;
  uint8_t modifiedUtcOffset = 0;
  uint8_t accessedUtcOffset = 0;
  TimeLayout layout = TimeLayout::Fat;
};

// The fields of a 32-byte FAT directory entry (creation at 13 to 17, access date at 18, last
// write at 22), written into `times` field by field: a record built apart and copied in is
// assembled in small stores and read back in wide loads, a stall for each of a million entries.
inline void SetFatStoredTimes(std::span<const uint8_t, 32> entry, StoredTimes& times) {
  times = {};
  times.created10ms = entry[13];
  times.created = LittleEndian32(entry, 14);
  times.accessed = uint32_t{LittleEndian16(entry, 18)} << 16;
  times.modified = LittleEndian32(entry, 22);
}
inline StoredTimes FatStoredTimes(std::span<const uint8_t, 32> entry) {
  StoredTimes s;
  SetFatStoredTimes(entry, s);
  return s;
}
// The fields of a 32-byte exFAT file entry (timestamps at 8, 12 and 16, 10 ms increments at 20
// and 21, UTC offsets at 22 to 24).
StoredTimes ExfatStoredTimes(std::span<const uint8_t, 32> entry);

// One time of an entry as the entry holds it: a calendar date that exists, a wall-clock time
// (when the entry stores one), its hundredths (when it stores them), its UTC offset (when it
// stores a valid one).
struct EntryTime {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  bool hasClock = true;  // false: a date alone (FAT's access date)
  bool hasHundredths = false;
  std::optional<int16_t> utcOffsetMinutes;

  bool operator==(const EntryTime&) const = default;
};

// An entry's three times; each none where its field is zero or no time that can be (month 0 or
// 13, day 0 or past the month's end, hour 24, minute 60, second 60, 10 ms past 199).
struct EntryTimes {
  std::optional<EntryTime> created;
  std::optional<EntryTime> modified;
  std::optional<EntryTime> accessed;
};

EntryTimes DecodeEntryTimes(const StoredTimes& stored);

// "YYYY-MM-DDThh:mm:ss", then ".hh" with hundredths and "+hh:mm" or "-hh:mm" with an offset;
// "YYYY-MM-DD" for a date alone.
std::string FormatEntryTime(const EntryTime& time);

// Seconds since 1970 of the wall-clock time read as if it were UTC, the hundredths left out.
int64_t WallClockSeconds(const EntryTime& time);
// Seconds since 1970 of the instant, for a time with its UTC offset; none for a local time.
std::optional<int64_t> UtcSeconds(const EntryTime& time);
