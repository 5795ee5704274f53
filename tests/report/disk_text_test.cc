#include "report/disk_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DiskTextTest, JsonKeepsControlBytesForTheWriterToEscapeAndMapsHighBytes) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"COMMAND.COM", "COMMAND.COM"},
      {std::string("A\x01\x1F", 3), std::string("A\x01\x1F", 3)},
      {std::string("\0", 1), std::string("\0", 1)},
      {"\x82T\xE1", "\xC3\xA9T\xC3\x9F"},  // e acute, T, sharp s
      {"\x7F", "\xE2\x8C\x82"},            // the house glyph, never a raw DEL
      {"\"\\", "\"\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskTextForJson(c.cp437), c.utf8);
}

TEST(DiskTextTest, TerminalTextHasNoControlCharacter) {
  EXPECT_EQ(DiskTextForTerminal("\x01\x1B"
                                "A"),
            "\xE2\x98\xBA\xE2\x86\x90"
            "A");
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"read me.txt", "read me.txt"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // valid UTF-8 stays
      {"a\x1B[2J", "a\xE2\x86\x90[2J"},                          // ESC as its glyph
      {"\x7F", "\xE2\x8C\x82"},                                  // DEL as the house
      {"\xC2\x9B", "\xEF\xBF\xBD"},                              // C1 control CSI
      {"\xFF", "\xEF\xBF\xBD"},                                  // not UTF-8
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // outside the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ForTerminal(c.in), c.out) << c.in;
}

}  // namespace
