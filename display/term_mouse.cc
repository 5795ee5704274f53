#include "display/term_mouse.h"

#include <optional>

namespace {

constexpr std::string_view kIntroducer = "\x1b[<";
// ESC [ < and three numbers of at most five digits, two semicolons and the final byte.
constexpr size_t kLongestReport = 3 + 3 * 5 + 2 + 1;

void AppendBytes(std::string_view bytes, std::vector<TermInputPiece>* pieces) {
  if (bytes.empty()) return;
  if (pieces->empty() || pieces->back().isMouse) pieces->push_back(TermInputPiece{});
  pieces->back().bytes += bytes;
}

// The report in `text` (its introducer and final byte included); none when malformed.
std::optional<MouseReport> ParseReport(std::string_view text) {
  std::string_view body = text.substr(kIntroducer.size(), text.size() - kIntroducer.size() - 1);
  uint32_t numbers[3] = {0, 0, 0};
  size_t count = 0;
  while (true) {
    const size_t end = body.find(';');
    const std::string_view field = body.substr(0, end);
    if (count == 3 || field.empty() || field.size() > 5) return std::nullopt;
    uint32_t value = 0;
    for (const char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    numbers[count++] = value;
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  if (count != 3 || numbers[1] == 0 || numbers[2] == 0) return std::nullopt;
  return MouseReport{numbers[0], static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
                     text.back() == 'm'};
}

}  // namespace

void MouseReportSplitter::Feed(std::string_view bytes, std::vector<TermInputPiece>* pieces) {
  std::string input = std::move(held_);
  held_.clear();
  input += bytes;
  const std::string_view all = input;
  const auto inReport = [&](size_t i) { return (all[i] >= '0' && all[i] <= '9') || all[i] == ';'; };
  size_t done = 0;
  if (discarding_) {
    // The rest of a report too long to be one, which the last read began.
    while (done < all.size() && inReport(done)) ++done;
    if (done == all.size()) return;
    discarding_ = false;
    if (all[done] == 'M' || all[done] == 'm') ++done;
  }
  while (done < all.size()) {
    const size_t start = all.find(kIntroducer, done);
    if (start == std::string_view::npos) {
      // An Esc or Esc [ at the very end may be the start of a report cut off.
      size_t keep = 0;
      if (all.size() - done >= 2 && all.substr(all.size() - 2) == kIntroducer.substr(0, 2)) {
        keep = 2;
      } else if (all.back() == kIntroducer[0]) {
        keep = 1;
      }
      AppendBytes(all.substr(done, all.size() - done - keep), pieces);
      held_ = std::string(all.substr(all.size() - keep));
      return;
    }
    AppendBytes(all.substr(done, start - done), pieces);
    size_t end = start + kIntroducer.size();
    while (end < all.size() && inReport(end)) ++end;
    if (end == all.size()) {
      // Cut off by the end of the read: held for the next, unless longer than any report.
      if (end - start < kLongestReport) {
        held_ = std::string(all.substr(start));
      } else {
        discarding_ = true;
      }
      return;
    }
    if (all[end] == 'M' || all[end] == 'm') {
      if (const std::optional<MouseReport> report = ParseReport(all.substr(start, end - start + 1)))
        pieces->push_back(TermInputPiece{true, {}, *report});
      done = end + 1;
    } else {
      // Not a report after all: what it held is dropped, up to the byte that ended it.
      done = end;
    }
  }
}
