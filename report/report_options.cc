/*
 * Turns the (name, value) pairs of the command line into one checked ReportOptions.
 * ParseReportOptions takes the pairs in order and hands the values with a syntax of their own to
 * the helpers, which add to the same options, so a repeated --report, --owner or --highlight
 * accumulates. Rules between options are tested only after the last pair, since options may come
 * in any order. The first fault ends the parse with one line in `error`.
 */
#include "report/report_options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/show_keys.h"

namespace {

struct KindName {
  ReportKind kind;
  std::string_view name;
};

// Parsing, ReportKindName and the list in usage errors all read this table: a kind without a row
// here cannot be asked for and has an empty name.
constexpr std::array<KindName, 10> kKindNames = {{
    {ReportKind::Summary, "summary"},
    {ReportKind::Files, "files"},
    {ReportKind::Fragmented, "fragmented"},
    {ReportKind::Lost, "lost"},
    {ReportKind::CrossLinks, "cross-links"},
    {ReportKind::Bad, "bad"},
    {ReportKind::Deleted, "deleted"},
    {ReportKind::Damage, "damage"},
    {ReportKind::FatCopies, "fat-copies"},
    {ReportKind::Timeline, "timeline"},
}};

// A decimal number, digits only: its value when it fits in 64 bits; `tooLarge` tells a number
// past that from text that is no number.
std::optional<uint64_t> ParseDecimal(std::string_view text, bool* tooLarge) {
  *tooLarge = false;
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    // The scan goes on after an overflow so that a later stray character still wins: twenty nines
    // followed by "x" is no number, not a number too large.
    if (c < '0' || c > '9') {
      *tooLarge = false;
      return std::nullopt;
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit against the maximum without computing it. UINT64_MAX ends in 5:
    // after 1844674407370955161 a digit 5 still fits, while 6 lowers the limit to
    // 1844674407370955160 and is too large.
    if (value > (UINT64_MAX - digit) / 10) *tooLarge = true;
    if (!*tooLarge) value = value * 10 + digit;
  }
  if (*tooLarge) return std::nullopt;
  return value;
}

// "summary, files, ...": the kinds a usage error lists.
std::string KindList() {
  std::string list;
  for (const KindName& k : kKindNames) {
    if (!list.empty()) list += ", ";
    list += k.name;
  }
  return list;
}

bool ParseKinds(std::string_view value, ReportOptions* out, std::string* error) {
  if (value.empty()) {
    *error = "zirore: --report: no kind given (" + KindList() + ")";
    return false;
  }
  size_t start = 0;
  // `<=` lets an empty word after a trailing comma be seen: "files," has size 6, start becomes 6,
  // and the empty word is refused as an unknown kind. Without that comma start ends at size + 1.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view word = value.substr(start, comma - start);
    const auto found = std::find_if(kKindNames.begin(), kKindNames.end(),
                                    [&](const KindName& k) { return k.name == word; });
    if (found == kKindNames.end()) {
      *error = "zirore: --report: unknown kind '" + std::string(word) + "' (" + KindList() + ")";
      return false;
    }
    // A kind named again keeps its first place, also across several --report options, so each is
    // answered once.
    if (std::find(out->kinds.begin(), out->kinds.end(), found->kind) == out->kinds.end()) {
      out->kinds.push_back(found->kind);
    }
    start = comma + 1;
  }
  return true;
}

bool ParseOwner(std::string_view value, ReportOptions* out, std::string* error) {
  OwnerQuery query;
  query.text = std::string(value);
  // Only the prefix is cut from `digits`; `query.text` keeps the whole argument. "s63" gives form
  // Sector and value 63, and a bare "s" leaves no digits and fails below.
  std::string_view digits = value;
  if (!digits.empty() && (digits.front() == 's' || digits.front() == 'S')) {
    query.form = OwnerQuery::Form::Sector;
    digits.remove_prefix(1);
  } else if (!digits.empty() && digits.front() == '@') {
    query.form = OwnerQuery::Form::ImageOffset;
    digits.remove_prefix(1);
  }
  bool tooLarge = false;
  const auto number = ParseDecimal(digits, &tooLarge);
  // ParseDecimal returns no value for an overflow too, so this test has to come before the one for
  // a missing number.
  if (tooLarge) {
    *error = "zirore: --owner: '" + std::string(value) + "' is too large (at most " +
             std::to_string(UINT64_MAX) + ")";
    return false;
  }
  if (!number) {
    *error = "zirore: --owner: expected N (a cluster), sN (a sector) or @N (a byte offset), got '" +
             std::string(value) + "'";
    return false;
  }
  query.value = *number;
  out->owners.push_back(std::move(query));
  return true;
}

bool ParseHighlight(std::string_view value, ReportOptions* out, std::string* error) {
  std::string keys;
  for (char c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ' || c == ',') continue;
    // M toggles monochrome; the others choose the shown clusters.
    if (c != 'M' && !ShowKeyOf(c)) {
      *error = "zirore: --highlight: '" + std::string(1, c) +
               "' is not a map key that chooses the shown clusters (A U F B D S H W G R L E M)";
      return false;
    }
    keys += c;
  }
  out->highlightGiven = true;
  // Keys are appended with their repeats and order kept, because M is a toggle and "MM" differs
  // from "M". "a, m" adds "AM".
  out->highlightKeys += keys;
  return true;
}

}  // namespace

std::string_view ReportKindName(ReportKind kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

bool ParseReportOptions(const std::vector<std::pair<std::string, std::string>>& given,
                        ReportOptions* out, std::string* error) {
  // Everything is gathered here and moved to `out` at the very end, so a usage error leaves the
  // caller's options as they were.
  ReportOptions options;
  for (const auto& [name, value] : given) {
    bool ok = true;
    if (name == "report") {
      ok = ParseKinds(value, &options, error);
    } else if (name == "owner") {
      ok = ParseOwner(value, &options, error);
    } else if (name == "json") {
      options.json = true;
    } else if (name == "export-map") {
      if (value.empty()) {
        *error = "zirore: --export-map: no file given";
        return false;
      }
      // The same file given again is accepted; only a different one is an error.
      if (!options.exportMap.empty() && options.exportMap != value) {
        *error = "zirore: --export-map given twice";
        return false;
      }
      options.exportMap = value;
    } else if (name == "highlight") {
      ok = ParseHighlight(value, &options, error);
    } else if (name == "cat") {
      // A flag, not an empty `catPath`, records the option, so a second --cat is refused even with
      // the same path.
      if (options.catGiven) {
        *error = "zirore: --cat given twice";
        return false;
      }
      options.catGiven = true;
      options.catPath = value;
    } else if (name == "extract" || name == "extract-deleted") {
      // Both options share one rule through this reference: an empty directory is refused, and a
      // repeat must name the same one.
      std::string& dir = name == "extract" ? options.extractDir : options.extractDeletedDir;
      if (value.empty() || (!dir.empty() && dir != value)) {
        *error = "zirore: --" + name + (value.empty() ? ": no directory given" : " given twice");
        return false;
      }
      dir = value;
    } else if (name == "timezone") {
      std::string why;
      if (!TimeZone::Find(value, &options.timeZone, &why)) {
        *error = "zirore: " + why;
        return false;
      }
    } else {
      *error = "zirore: unknown option --" + name;
      return false;
    }
    if (!ok) return false;
  }
  if (options.highlightGiven && options.exportMap.empty()) {
    *error = "zirore: --highlight works only with --export-map";
    return false;
  }
  // The file's bytes are the whole of standard output.
  if (options.catGiven && (!options.kinds.empty() || !options.owners.empty())) {
    *error = "zirore: --cat writes the file alone to standard output: no --report or --owner";
    return false;
  }
  // mactime reads the body file whole: nothing else may stand in it.
  const bool timeline = std::find(options.kinds.begin(), options.kinds.end(),
                                  ReportKind::Timeline) != options.kinds.end();
  // ParseKinds drops repeats, so more than one kind here means a different report;
  // "timeline,timeline" passes.
  if (timeline &&
      (options.kinds.size() > 1 || !options.owners.empty() || options.json || options.catGiven)) {
    *error =
        "zirore: --report timeline writes a body file alone to standard output: no other report, "
        "--owner, --json or --cat";
    return false;
  }
  // JSON shapes only the answers to --report and --owner, so --json with --export-map alone is
  // refused.
  if (options.json && options.kinds.empty() && options.owners.empty()) {
    *error = "zirore: --json needs --report or --owner";
    return false;
  }
  *out = std::move(options);
  return true;
}
