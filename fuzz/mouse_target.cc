// The terminal's mouse reports among its keys: an input is the bytes a terminal sends, its first
// byte where they are cut into two reads. The pieces the splitter gives are held to what its
// header promises: every report within its bounds, the same reports and key bytes however the
// bytes are cut, nothing made up.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/term_mouse.h"
#include "fuzz/fuzz_target.h"

namespace {

struct Split {
  std::vector<MouseReport> reports;
  std::string keys;  // the key bytes, pieces joined, and what is held at the end
};

Split Feed(const std::vector<std::string_view>& reads) {
  MouseReportSplitter splitter;
  std::vector<TermInputPiece> pieces;
  for (const std::string_view read : reads) splitter.Feed(read, &pieces);
  Split split;
  for (const TermInputPiece& piece : pieces) {
    if (piece.isMouse) {
      split.reports.push_back(piece.report);
    } else {
      split.keys += piece.bytes;
    }
  }
  split.keys += splitter.TakePrefix();
  return split;
}

}  // namespace

std::vector<std::string> mouseProblems(std::span<const uint8_t> input) {
  Problems problems;
  if (input.empty()) return problems.Take();
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);
  const size_t cut = input[0] % (bytes.size() + 1);
  const Split whole = Feed({bytes});
  const Split twoReads = Feed({bytes.substr(0, cut), bytes.substr(cut)});
  for (const MouseReport& r : whole.reports) {
    if (!problems.Check(
            r.code <= 65535 && r.column >= 1 && r.column <= 65535 && r.row >= 1 && r.row <= 65535,
            "a report out of bounds"))
      break;
  }
  // A report takes at least nine bytes (ESC [ < 0 ; 1 ; 1 M); key bytes are bytes of the input.
  problems.Check(whole.reports.size() * 9 + whole.keys.size() <= bytes.size(),
                 "more reports and keys than bytes");
  problems.Check(whole.reports == twoReads.reports, "the reports depend on where reads end");
  // Key bytes before a cut that may start a report are held for the next read; joined, the
  // two reads give the same keys unless the cut fell inside a report too long to be one, whose
  // digits stay dropped in both.
  problems.Check(whole.keys == twoReads.keys, "the keys depend on where reads end");
  return problems.Take();
}

std::vector<FuzzSeed> mouseSeeds() {
  const auto seed = [](const std::string& name, uint8_t cut, const std::string& bytes) {
    std::vector<uint8_t> input(bytes.size() + 1, cut);
    for (size_t i = 0; i < bytes.size(); ++i) input[i + 1] = static_cast<uint8_t>(bytes[i]);
    return FuzzSeed{name, std::move(input)};
  };
  return {
      seed("click", 5, "\x1b[<0;10;5M"),
      seed("keys_and_reports", 7, "ab\x1b[<35;2;3Mcd\x1b[<64;1;1m\x1b[A\x1b"),
      seed("huge", 9, "\x1b[<0;99999999999999999999999;4Mq"),
      seed("cut_introducer", 2, "x\x1b[<16;3;4My"),
      seed("escapes", 1, "\x1b\x1b[\x1b[<\x1b[<0;;M"),
  };
}
