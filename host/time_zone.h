#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A zone of the system's time zone database by its IANA name ("Europe/Berlin"), in which local
// wall-clock times are read; UTC when made by default.
class TimeZone {
 public:
  TimeZone() = default;
  // False with a reason (for "zirore: --timezone ...") when `name` is no zone of the database.
  // A name is looked up only as a file below the database's folder, and only when it is made of
  // the database's letters, digits, "_", "+", "-" and "/" between parts that do not start with
  // "."; anything else is no zone, never a path.
  [[nodiscard]] static bool Find(std::string_view name, TimeZone* zone, std::string* why);

  const std::string& Name() const { return name_; }
  bool IsUtc() const { return file_.empty(); }

 private:
  friend class ZoneClock;
  std::string name_ = "UTC";
  std::string file_;  // the zone's file in the database; empty for UTC
};

// Turns local times of one zone into seconds since 1970 through the C library (mktime), the
// zone's rules deciding summer time: a time its clock shows twice is the first, a time it
// skips is read with the offset in force before.
// The C library knows one zone a process: while a ZoneClock lives, that is its zone, and the
// zone before comes back when it ends. One at a time.
class ZoneClock {
 public:
  explicit ZoneClock(const TimeZone& zone);
  ~ZoneClock();
  ZoneClock(const ZoneClock&) = delete;
  ZoneClock& operator=(const ZoneClock&) = delete;

  // None where the C library has no answer.
  std::optional<int64_t> Seconds(int year, int month, int day, int hour, int minute,
                                 int second) const;

 private:
  bool utc_ = true;
  bool hadZone_ = false;
  std::string previous_;
};
