#include "fs/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, GlyphsOfKnownBytes) {
  struct Case {
    uint8_t byte;
    char32_t unicode;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'}, {0x1B, U'\u2190'},
      {0x20, U' '},      {'A', U'A'},       {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'},
      {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.unicode) << int(c.byte);
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), &back)) << b;
    EXPECT_EQ(back, b);
    // No byte shows as a control character.
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) << b;
  }
  uint8_t byte = 0;
  EXPECT_FALSE(UnicodeToCp437(U'\u20AC', &byte));  // the euro sign is not in the code page
  EXPECT_FALSE(UnicodeToCp437(U'\n', &byte));
  EXPECT_FALSE(UnicodeToCp437(U'\x1B', &byte));
}

TEST(Cp437, Utf8Encoding) {
  EXPECT_EQ(Cp437ToUtf8("C:\\DOS"), "C:\\DOS");
  EXPECT_EQ(Cp437ToUtf8("\x82\xDB\x1B"), "\xC3\xA9\xE2\x96\x88\xE2\x86\x90");
  std::string out;
  AppendUtf8(U'\U0001F600', &out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

// Long names come in UTF-8; the screen shows CP437. What the code page lacks, and bytes of no
// sound sequence, become one '?' each.
TEST(Cp437, Utf8Decoding) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"Long Directory", "Long Directory"},
      {"Caf\xC3\xA9 \xE2\x96\x88", "Caf\x82 \xDB"},
      {"\xE2\x82\xAC"
       "5",
       "?5"},                       // the euro sign
      {"\xF0\x9F\x98\x80!", "?!"},  // beyond the BMP: one character
      {"a\xC3", "a?"},              // a sequence cut short
      {"\xC0\xAF", "??"},           // an overlong form
      {"\xED\xA0\x80x", "???x"},    // a surrogate's encoding
      {"\xFF\x80", "??"},           // no lead byte
      {"\x01", "?"},                // a control character is no glyph
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

// A file specification from the command line: sound UTF-8 becomes CP437, a character the code page
// lacks the stand-in no name matches; anything else is CP437 already, kept byte for byte.
TEST(Cp437, CommandLineTexts) {
  struct Case {
    std::string given;
    std::string cp437;
  } cases[] = {
      {"\\DOS\\*.COM", "\\DOS\\*.COM"},
      {"\\R\xC3\x89SUM\xC3\x89~1.TXT", "\\R\x90SUM\x90~1.TXT"},
      {"\\R\x90SUM\x90~1.TXT", "\\R\x90SUM\x90~1.TXT"},  // CP437 already
      {"\xC3\x86\x8F", "\xC3\x86\x8F"},                  // not UTF-8 as a whole: bytes as given
      {"A\xE6\x97\xA5.TXT", std::string("A") + kNoCp437Character + ".TXT"},
      {"\xE2\x8C\x82\xCF\x83", "\x7F\xE5"},  // a house, a sigma
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineToCp437(c.given), c.cp437) << c.given;
}

}  // namespace
