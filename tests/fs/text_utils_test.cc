/*
 * Holds the DOS-style text helpers to exact results: cutting, path pieces, 8.3 names, hex digits,
 * padding, case, blanks and splitting. Most tests walk a table of inputs and expected values and
 * name the failing input in the message. ExpandFcbName and SplitFirst change the string they are
 * given, so their loops work on a copy of the table's text; the other helpers are checked by what
 * they return. The tests share no state and can run in any order.
 */
#include "fs/text_utils.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The results pin the limits themselves: 12 characters for kMaxName, 79 for kMaxPath and 255 for
// kMaxText. A shorter or empty text comes back whole.
TEST(TextUtils, CutToKeepsTheFirstCharacters) {
  EXPECT_EQ(CutTo("ABCDEFGHIJKLMNOP", kMaxName), "ABCDEFGHIJKL");
  EXPECT_EQ(CutTo("SHORT", kMaxName), "SHORT");
  EXPECT_EQ(CutTo("", kMaxPath), "");
  EXPECT_EQ(CutTo(std::string(300, 'x'), kMaxText).size(), 255u);
  EXPECT_EQ(CutTo(std::string(100, 'p'), kMaxPath).size(), 79u);
}

// Only a single ASCII letter and a colon, with nothing after them, make a drive. "@" and "[" stand
// just before "A" and just after "Z", so they catch a letter range that is off by one.
TEST(TextUtils, IsDriveSpec) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"d:", true},    {"a:", true},    {"A:", true},     {"Z:", true},  {"z:", true},
      {"d:\\", false}, {"A:\\", false}, {"D:FOO", false}, {"1:", false}, {"", false},
      {"A", false},    {"AA", false},   {"@:", false},    {"[:", false}, {"::", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveSpec(c.text), c.expected) << "'" << c.text << "'";
}

// The directory runs through the last backslash, or through the drive's colon when there is none.
// The name then ends at the first dot and keeps 8 characters; the extension starts at that dot and
// keeps 4 with it, so "A.B.D" gives "A" and ".B.D". A dot inside a directory, as in "D:\A.B\FILE",
// starts no extension.
TEST(TextUtils, PathPieces) {
  struct Case {
    std::string path;
    std::string dir;
    std::string name;
    std::string ext;
  };
  const Case cases[] = {
      {"D:\\DOS\\*.COM", "D:\\DOS\\", "*", ".COM"},
      {"D:\\DOS\\", "D:\\DOS\\", "", ""},
      {"README", "", "README", ""},
      {"A.B.D", "", "A", ".B.D"},
      {"LONGNAME.HTML", "", "LONGNAME", ".HTM"},
      {"D:\\A.B\\FILE", "D:\\A.B\\", "FILE", ""},
      {"D:FOO.TXT", "D:", "FOO", ".TXT"},
      {"C:", "C:", "", ""},
      {"", "", "", ""},
      {"VERYLONGNAME.TXT", "", "VERYLONG", ".TXT"},
      {"\\X\\.HIDDEN", "\\X\\", "", ".HID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
    EXPECT_EQ(ExtPart(c.path), c.ext) << c.path;
  }
}

TEST(TextUtils, PathPiecesCutTheirLengths) {
  // A directory of 70 characters keeps only 67; the name is still taken from its own place.
  std::string longDir = "C:\\" + std::string(66, 'D') + "\\";
  // 3 + 66 + 1 characters: three more than DirPart keeps, yet short enough that the whole path of
  // 78 stays under the cut at 79.
  ASSERT_EQ(longDir.size(), 70u);
  std::string path = longDir + "NAME.EXT";
  EXPECT_EQ(DirPart(path), longDir.substr(0, 67));
  EXPECT_EQ(NamePart(path), "NAME");
  EXPECT_EQ(ExtPart(path), ".EXT");

  // The path is cut to 79 characters first: what lies past them belongs to no piece.
  std::string deep = "C:\\" + std::string(74, 'D') + "\\AB.CDE";  // 78 + 6
  // The directory takes 78 of the 79 characters, which leaves room for "A" alone; the dot is gone,
  // so there is no extension.
  EXPECT_EQ(NamePart(deep), "A");
  EXPECT_EQ(ExtPart(deep), "");
  std::string cutAtDot = "C:\\" + std::string(73, 'D') + "\\AB.CDE";  // "." is character 80
  // Here the directory takes 77 characters and "AB" fills the last two, so the cut falls right
  // before the dot.
  EXPECT_EQ(NamePart(cutAtDot), "AB");
  EXPECT_EQ(ExtPart(cutAtDot), "");
}

TEST(TextUtils, ExpandFcbName) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"foo.txt", "FOO     .TXT"},
      {"*.COM", "????????.COM"},
      {"*.*", "????????.???"},
      {"README", "README  .   "},
      {"*", "????????.   "},
      {"f?o*.t*", "F?O?????.T??"},
      {"A.B.D", "A       .B  "},
      {"LONGNAME.HTML", "LONGNAME.HTM"},
      {"TOOLONGNAME.X", "TOOLONGN.   "},  // the 12-character cut loses the extension
      {"ABCDEFGHI.TX", "ABCDEFGH.TX "},   // the ninth name character is dropped
      {"A*B.C", "A???????.C  "},          // after "*" the rest of the field is ignored
      {"  foo.txt", "FOO     .TXT"},      // leading blanks skipped
      {"foo bar.txt", "FOO     .   "},    // a blank ends the name
      {"ab+cd.x", "AB      .   "},        // so does other punctuation
      {"a:foo.txt", "FOO     .TXT"},      // a drive letter is no part of the 8.3 form
      {"x.", "X       .   "},
      {"", "        .   "},
      {"            ", "        .   "},
      {"\x82t\xe9.\x81", "\x82T\xe9     .\x81  "},  // upper code page bytes are kept as they are
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ExpandFcbName(text);
    EXPECT_EQ(text, c.expected) << "'" << c.text << "'";
    EXPECT_EQ(text.size(), 12u);
  }
}

TEST(TextUtils, ExpandFcbNameIsStableOnItsOwnResult) {
  for (std::string text : {"foo.txt", "*.COM", "README", "f?o*.t*"}) {
    ExpandFcbName(text);
    std::string again = text;
    ExpandFcbName(again);
    // The blank in the name field ends the parse, so only names of 8 characters survive a
    // second expansion; the others lose their extension. MatchFileName therefore passes full
    // 12-character names on without expanding them.
    if (text.find(' ') < 8) {
      // "FOO     .TXT" comes back as "FOO     .   ": the name is kept and the extension is
      // blanked.
      EXPECT_EQ(again.substr(0, 8), text.substr(0, 8)) << text;
      EXPECT_EQ(again.substr(8), ".   ") << text;
    } else {
      // "*.COM" and "f?o*.t*" come here: their "*" leaves no blank in the name field, so find()
      // gives a position past it or npos, and the second pass changes nothing.
      EXPECT_EQ(again, text) << text;
    }
  }
}

TEST(TextUtils, MatchFileName) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"*.*", "foo.txt", true},
      {"FOO.TXT", "foo.txt", true},
      {"F??.T*", "foo.txt", true},
      {"foo.txt", "FOO.TXT", true},
      {"*", "foo.txt", false},
      {"*", "readme", true},
      {"*.TX", "foo.txt", false},
      {"*.D??", "X.D", true},
      {"*.D??", "X.DOC", true},
      {"*.D??", "X", false},
      {"*.D??", "X.EXE", false},
      {"A*", "ABC", true},
      {"A*", "ABC.TXT", false},
      {"A*", "BAC", false},
      {"*.*", "README", true},
      {"?", "A", true},
      {"?", "AB", false},
      {"????????.???", "ANYTHING.XYZ", true},
      {"*.COM", "COMMAND.COM", true},
      {"*.COM", "COMMAND.EXE", false},
      {"FOO", "FOOBAR", false},
      {"FOO.*", "FOO", true},
      // 12-character names and patterns are taken as 8.3 forms and only upper-cased.
      {"ABCDEFGH.TXT", "abcdefgh.txt", true},
      {"*.TXT", "abcdefgh.txt", true},
      {"ABCDEFGH.???", "abcdefgh.txt", true},
      {"abcdefgh.txt", "ABCDEFGH.TXT", true},
      {"ABCDEFGH.TX?", "abcdefgh.txt", true},
      {"FOO     .TXT", "foo.txt", true},
      {"FOO     .TXT", "FOO.TXT", true},
      {"ABCDEFGH.TXT", "abcdefgh.doc", false},
      // Longer strings are cut to 12 first.
      {"ABCDEFGH.TXTX", "ABCDEFGH.TXTY", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFileName(c.pattern, c.name), c.expected)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

// The digit count is exact: the low digits are kept, so 255 in one digit is "F", and zeros fill
// the left. A count of zero or below gives an empty text. Negative values show their two's
// complement bits, so -1 in four digits is "FFFF".
TEST(TextUtils, HexStr) {
  struct Case {
    int32_t value;
    int16_t digits;
    const char* expected;
  };
  const Case cases[] = {
      {255, 2, "FF"},
      {255, 4, "00FF"},
      {255, 1, "F"},
      {10, 2, "0A"},
      {0, 2, "00"},
      {0, 0, ""},
      {255, -3, ""},
      {0x1234, 4, "1234"},
      {0xABCDEF, 8, "00ABCDEF"},
      {0x7FFFFFFF, 8, "7FFFFFFF"},
      {1, 10, "0000000001"},
      {-1, 4, "FFFF"},
      {-2, 8, "FFFFFFFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexStr(c.value, c.digits), c.expected) << c.value << " " << c.digits;
  }
  // A count above 255 is held to 255 characters, and the value's lowest digit still stands at the
  // end.
  EXPECT_EQ(HexStr(5, 300).size(), 255u);
  EXPECT_EQ(HexStr(5, 300).back(), '5');
}

// The width is exact in both directions: a longer text is cut, so "ABCDEF" at width 3 is "ABC",
// and width 0 leaves nothing.
TEST(TextUtils, PadRight) {
  struct Case {
    std::string text;
    uint16_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"ABC", 5, "ABC  "}, {"ABCDEF", 3, "ABC"}, {"ABC", 3, "ABC"},
      {"ABC", 0, ""},      {"", 2, "  "},        {"A B", 4, "A B "},
  };
  for (const Case& c : cases) EXPECT_EQ(PadRight(c.text, c.width), c.expected) << c.text;
  std::string wide = PadRight("ABC", 300);
  EXPECT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide.substr(0, 4), "ABC ");
  // Searching from index 3 finds no other character, so everything behind "ABC" is blank.
  EXPECT_EQ(wide.find_first_not_of(' ', 3), std::string::npos);
}

// "@", "[", "`" and "{" border the two ASCII letter ranges and must stay, as must the bytes from
// 0x80 up, whatever letters a code page puts there.
TEST(TextUtils, CaseChangesTouchOnlyAsciiLetters) {
  const std::string mixed = "aZ09_\x80\x81\x8e\xe1{@[`";
  EXPECT_EQ(UpperCaseStr(mixed), "AZ09_\x80\x81\x8e\xe1{@[`");
  EXPECT_EQ(LowerCaseStr(mixed), "az09_\x80\x81\x8e\xe1{@[`");
  EXPECT_EQ(UpperCaseStr("command.com"), "COMMAND.COM");
  EXPECT_EQ(LowerCaseStr("COMMAND.COM"), "command.com");
  EXPECT_EQ(UpperCaseStr(""), "");
  // The result is also cut to 255 characters.
  EXPECT_EQ(UpperCaseStr(std::string(300, 'a')), std::string(255, 'A'));
}

// Only the space counts as a blank, and only at the ends: tabs and inner spaces stay.
TEST(TextUtils, TrimBlanks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  A B  ", "A B"}, {"ABC", "ABC"}, {"   ", ""},        {"", ""},
      {" X", "X"},        {"X ", "X"},    {"\tX\t", "\tX\t"}, {"FOO     ", "FOO"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.expected) << "'" << c.text << "'";
}

// The head is returned, the rest stays in the argument, and the delimiter between them is dropped.
// Delimiters are a set: with ";,", "A,B;C" splits at the comma because it comes first in the text.
// When none is found, the whole text is the head and the argument becomes empty.
TEST(TextUtils, SplitFirst) {
  struct Case {
    std::string text;
    std::string delimiters;
    std::string head;
    std::string rest;
  };
  const Case cases[] = {
      {"DOS\\UTIL\\X", "\\", "DOS", "UTIL\\X"},
      {"\\DOS", "\\", "", "DOS"},
      {"DOS", "\\", "DOS", ""},
      {"DOS\\", "\\", "DOS", ""},
      {"", "\\", "", ""},
      {"A,B;C", ";,", "A", "B;C"},
      {"A;B,C", ";,", "A", "B,C"},
      {"ABC", "", "ABC", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(SplitFirst(text, c.delimiters), c.head) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

// The loop ends because the last piece, which has no delimiter after it, empties the path.
TEST(TextUtils, SplitFirstWalksAPath) {
  std::string path = "DOS\\UTIL\\X";
  std::vector<std::string> heads;
  while (!path.empty()) heads.push_back(SplitFirst(path, "\\"));
  EXPECT_EQ(heads, (std::vector<std::string>{"DOS", "UTIL", "X"}));
}

// The count alone sets the length: a zero byte does not end the text, and 0xFF passes unchanged.
TEST(TextUtils, BytesToStrTakesBytesAsTheyAre) {
  const std::array<uint8_t, 11> label = {'N', 'O', ' ', 'N', 'A', 'M', 'E', 0, 0xFF, ' ', ' '};
  std::string text = BytesToStr(label, 11);
  ASSERT_EQ(text.size(), 11u);
  EXPECT_EQ(text.substr(0, 7), "NO NAME");
  EXPECT_EQ(text[7], '\0');
  // Where char is signed, the byte would compare as -1 without the cast.
  EXPECT_EQ(static_cast<uint8_t>(text[8]), 0xFF);
  // The explicit length keeps the zero byte in the expected string; without it the string would
  // stop at 7 characters.
  EXPECT_EQ(BytesToStr(label, 8), std::string("NO NAME\0", 8));
  EXPECT_EQ(BytesToStr(label, 0), "");
  // Never more than the run holds.
  EXPECT_EQ(BytesToStr(std::span(label).first(3), 8), "NO ");
}

// The INT32 limits would expose a comparison made by subtracting, which overflows there.
TEST(TextUtils, MaxLongMinLong) {
  EXPECT_EQ(MaxLong(3, -7), 3);
  EXPECT_EQ(MinLong(3, -7), -7);
  EXPECT_EQ(MaxLong(INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(MinLong(INT32_MIN, INT32_MAX), INT32_MIN);
  // Clamping a block size into 1 to 9.
  struct Case {
    int32_t computed;
    int32_t clamped;
  };
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{4, 4}, Case{9, 9}, Case{25, 9}}) {
    // MaxLong lifts the value to at least 1, then MinLong holds it to 9: -5 becomes 1 and 25
    // becomes 9.
    EXPECT_EQ(MinLong(9, MaxLong(1, c.computed)), c.clamped) << c.computed;
  }
}

}  // namespace
