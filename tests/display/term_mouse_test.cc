/*
 * Checks how a byte stream from the terminal is split into key bytes and mouse reports. Reads go
 * through Feed into one growing list of pieces, which Describe flattens to a string so that order,
 * content and piece boundaries are compared at once. The splitter keeps unfinished input between
 * calls, so the cases cut reports at different places, and separate tests cover taking back a held
 * Esc and Reset.
 */
#include "display/term_mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces as one line: key bytes as they are, a report as <code,column,row> or </...> for
// a release.
std::string Describe(const std::vector<TermInputPiece>& pieces) {
  std::string out;
  for (const TermInputPiece& piece : pieces) {
    if (!piece.isMouse) {
      // The brackets make the bounds of a key piece visible: "[ab]" is one piece, "[a][b]" would
      // be two.
      out += "[" + piece.bytes + "]";
      continue;
    }
    const MouseReport& r = piece.report;
    out += std::string(r.release ? "</" : "<") + std::to_string(r.code) + "," +
           std::to_string(r.column) + "," + std::to_string(r.row) + ">";
  }
  return out;
}

// Feeds each read in turn to one splitter.
std::string Split(const std::vector<std::string>& reads) {
  MouseReportSplitter splitter;
  // One list serves all reads because key bytes may extend its last piece: "q\x1b" then "x" must
  // end as the single piece "[q\x1bx]".
  std::vector<TermInputPiece> pieces;
  for (const std::string& read : reads) splitter.Feed(read, &pieces);
  return Describe(pieces);
}

TEST(MouseReportSplitter, TakesReportsOutInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    const char* expected;
  };
  // A malformed report yields no piece, and its digits must not leak out as keys. Parsing resumes
  // right after it: an M or m that ends it is swallowed, while an unexpected byte such as X counts
  // as a key, giving "[Xq]".
  const Case cases[] = {
      {"a press", {"\x1b[<0;10;5M"}, "<0,10,5>"},
      {"a release", {"\x1b[<0;10;5m"}, "</0,10,5>"},
      {"keys around a report", {"ab\x1b[<35;2;3Mcd"}, "[ab]<35,2,3>[cd]"},
      {"two reports", {"\x1b[<64;1;1M\x1b[<65;80;25M"}, "<64,1,1><65,80,25>"},
      {"keys alone, escape sequences too", {"q\x1b[A\x1bOP"}, "[q\x1b[A\x1bOP]"},
      {"an Esc at the end waits for what follows", {"q\x1b", "x"}, "[q\x1bx]"},
      {"so does Esc [", {"q\x1b[", "A"}, "[q\x1b[A]"},
      {"cut after Esc", {"\x1b", "[<0;1;2M"}, "<0,1,2>"},
      {"cut after the introducer", {"x\x1b[<", "16;3;4My"}, "[x]<16,3,4>[y]"},
      {"cut inside a number", {"\x1b[<0;12", "3;45M"}, "<0,123,45>"},
      {"cut before the final byte", {"\x1b[<0;1;2", "m"}, "</0,1,2>"},
      {"the largest numbers", {"\x1b[<65535;65535;65535M"}, "<65535,65535,65535>"},
      {"a number past 65535", {"\x1b[<0;65536;1M"}, ""},
      {"a huge number", {"\x1b[<0;99999999999999;4Mq"}, "[q]"},
      {"a huge number over two reads", {"\x1b[<0;999999999999", "99999999;4Mq"}, "[q]"},
      {"longer than any report, over two reads",
       {"\x1b[<0;9999999999999999999999", "9;4Mq"},
       "[q]"},
      {"too many parameters", {"\x1b[<0;1;2;3M"}, ""},
      {"too few parameters", {"\x1b[<0;1M"}, ""},
      {"an empty parameter", {"\x1b[<0;;2M"}, ""},
      {"no parameters", {"\x1b[<M"}, ""},
      {"column 0", {"\x1b[<0;0;2M"}, ""},
      {"another final byte", {"\x1b[<0;1;2Xq"}, "[Xq]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.reads), c.expected) << c.what;
}

TEST(MouseReportSplitter, AnEscAtTheEndIsHeldUntilTakenBack) {
  MouseReportSplitter splitter;
  std::vector<TermInputPiece> pieces;
  splitter.Feed("a\x1b", &pieces);
  EXPECT_EQ(Describe(pieces), "[a]");
  EXPECT_TRUE(splitter.HoldsPrefix());
  EXPECT_EQ(splitter.TakePrefix(), "\x1b");
  EXPECT_FALSE(splitter.HoldsPrefix());
  EXPECT_EQ(splitter.TakePrefix(), "");
  // A report cut off further on is no prefix: it stays held for the rest.
  splitter.Feed("\x1b[<0;1", &pieces);
  EXPECT_FALSE(splitter.HoldsPrefix());
  EXPECT_EQ(splitter.TakePrefix(), "");
  // The list still has "a" from the first Feed, so the finished report is appended after it.
  splitter.Feed(";2M", &pieces);
  EXPECT_EQ(Describe(pieces), "[a]<0,1,2>");
}

TEST(MouseReportSplitter, ResetForgetsAHeldReport) {
  MouseReportSplitter splitter;
  std::vector<TermInputPiece> pieces;
  splitter.Feed("\x1b[<0;1", &pieces);
  splitter.Reset();
  // With the start forgotten, the tail that would have completed column 1, row 2 comes out as
  // plain keys.
  splitter.Feed(";2Mq", &pieces);
  EXPECT_EQ(Describe(pieces), "[;2Mq]");
}

TEST(MouseReportSplitter, EveryByteStringEndsWithoutAReportItDidNotHold) {
  // Any bytes, fed one at a time and whole, give the same pieces.
  const std::string input = "a\x1b[<0;3;4Mb\x1b[<1;2;3mc\x1b[<99;9M\x1b[<64;7;8Md";
  std::vector<std::string> bytes;
  for (const char c : input) bytes.emplace_back(1, c);
  std::string whole = Split({input});
  std::string oneByOne = Split(bytes);
  // One at a time, neighbouring key bytes arrive as pieces of their own.
  std::string joined;
  // Drops each "][" seam, so "[c][d]" becomes "[cd]". Key bytes in the input must not themselves
  // be brackets, or this could remove them.
  for (size_t i = 0; i < oneByOne.size(); ++i) {
    if (i + 1 < oneByOne.size() && oneByOne[i] == ']' && oneByOne[i + 1] == '[') {
      ++i;
      continue;
    }
    joined += oneByOne[i];
  }
  // The third sequence has only two parameters, so nothing stands for it between c and the next
  // report.
  EXPECT_EQ(whole, "[a]<0,3,4>[b]</1,2,3>[c]<64,7,8>[d]");
  EXPECT_EQ(joined, whole);
}

}  // namespace
