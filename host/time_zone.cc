#include "host/time_zone.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr char kZoneFolder[] = "/usr/share/zoneinfo/";
constexpr size_t kMaxNameLength = 255;

bool IsZoneNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '+' || c == '-';
}

// Parts of the database's characters, none empty or starting with ".", so that the name stays
// below the folder.
bool IsZoneName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  bool partStart = true;
  for (const char c : name) {
    if (c == '/') {
      if (partStart) return false;
      partStart = true;
    } else if (IsZoneNameCharacter(c) || (c == '.' && !partStart)) {
      partStart = false;
    } else {
      return false;
    }
  }
  return !partStart;
}

// A compiled zone: a regular file that starts with the format's magic.
bool IsZoneFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return false;
  char magic[4] = {};
  const bool zone = std::fread(magic, 1, sizeof magic, file) == sizeof magic && magic[0] == 'T' &&
                    magic[1] == 'Z' && magic[2] == 'i' && magic[3] == 'f';
  std::fclose(file);
  return zone;
}

}  // namespace

bool TimeZone::Find(std::string_view name, TimeZone* zone, std::string* why) {
  const std::string file = kZoneFolder + std::string(name);
  if (!IsZoneName(name) || !IsZoneFile(file)) {
    *why = "--timezone: no time zone '" + std::string(name) +
           "' in the system's zone database (an IANA name such as Europe/Berlin or UTC)";
    return false;
  }
  zone->name_ = std::string(name);
  zone->file_ = file;
  return true;
}

ZoneClock::ZoneClock(const TimeZone& zone) : utc_(zone.IsUtc()) {
  if (utc_) return;
  if (const char* tz = std::getenv("TZ")) {
    hadZone_ = true;
    previous_ = tz;
  }
  // The leading ":" asks for the file itself, never a rule written in the name.
  ::setenv("TZ", (":" + zone.file_).c_str(), 1);
  ::tzset();
}

ZoneClock::~ZoneClock() {
  if (utc_) return;
  if (hadZone_) {
    ::setenv("TZ", previous_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

std::optional<int64_t> ZoneClock::Seconds(int year, int month, int day, int hour, int minute,
                                          int second) const {
  auto civil = [&](int isDst) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = isDst;
    return local;
  };
  if (utc_) {
    struct tm utc = civil(0);
    return int64_t{::timegm(&utc)};
  }
  // The time read once as standard time and once as summer time; a reading the zone's clock
  // shows again is the time. The C library's own guess (tm_isdst -1) follows its earlier calls,
  // so that the same entry could come out an hour apart in two runs; instead the hour a clock
  // shows twice is its first showing, and the hour it skips is read with the offset before the
  // change, as the clock on the wall would have shown it had it not been put forward.
  std::optional<int64_t> shown;
  std::optional<int64_t> latest;
  for (const int isDst : {0, 1}) {
    struct tm local = civil(isDst);
    const time_t seconds = std::mktime(&local);
    if (seconds == static_cast<time_t>(-1)) continue;
    struct tm back {};
    if (::localtime_r(&seconds, &back) == nullptr) continue;
    const bool same = back.tm_year == year - 1900 && back.tm_mon == month - 1 &&
                      back.tm_mday == day && back.tm_hour == hour && back.tm_min == minute &&
                      back.tm_sec == second && back.tm_isdst == isDst;
    if (same && (!shown || seconds < *shown)) shown = seconds;
    if (!latest || seconds > *latest) latest = seconds;
  }
  return shown ? shown : latest;
}
