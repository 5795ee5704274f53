#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/added_option.h"
#include "host/time_zone.h"

// The answers a run from the shell asks for, in the order the document gives them.
enum class ReportKind {
  Summary,
  Files,
  Fragmented,
  Lost,
  CrossLinks,
  Bad,
  Deleted,
  Damage,
  FatCopies,
  Timeline,  // a body file of every entry's times, alone on standard output
};

// The name of a kind as --report and the JSON document spell it ("cross-links").
std::string_view ReportKindName(ReportKind kind);

// One --owner WHERE: a cluster (N), a sector of the volume (sN) or a byte offset in the image
// file (@N). `text` is the query as given, for the answer.
struct OwnerQuery {
  enum class Form { Cluster, Sector, ImageOffset };
  Form form = Form::Cluster;
  uint64_t value = 0;
  std::string text;
};

// The report options of one run. Empty (`Any()` false) when none was given: the map runs.
struct ReportOptions {
  std::vector<ReportKind> kinds;   // each kind once, in the order first asked for
  std::vector<OwnerQuery> owners;  // every --owner, in order
  bool json = false;
  std::string exportMap;  // --export-map FILE.png; empty when not asked for
  bool highlightGiven = false;
  std::string highlightKeys;  // --highlight: map keys, upper case, in order
  bool catGiven = false;
  std::string catPath;            // --cat PATH: a file's bytes to standard output
  std::string extractDir;         // --extract DIR; empty when not asked for
  std::string extractDeletedDir;  // --extract-deleted DIR; empty when not asked for
  TimeZone timeZone;              // --timezone ZONE, in which FAT's local times are read

  bool WantsContents() const {
    return catGiven || !extractDir.empty() || !extractDeletedDir.empty();
  }
  bool Any() const {
    return !kinds.empty() || !owners.empty() || !exportMap.empty() || WantsContents();
  }
};

// The report options, for the launcher to take out of the command line as (name, value) pairs.
inline constexpr AddedOption kReportOptionNames[] = {
    {"report", true},     {"owner", true},           {"json", false},
    {"export-map", true}, {"highlight", true},       {"cat", true},
    {"extract", true},    {"extract-deleted", true}, {"timezone", true},
};

// Reads the report options in command-line order. False with one line for standard error
// (beginning with "zirore: ", without newline) on a usage error; the caller exits with code 2.
[[nodiscard]] bool ParseReportOptions(const std::vector<std::pair<std::string, std::string>>& given,
                                      ReportOptions* out, std::string* error);
