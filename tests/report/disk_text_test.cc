#include "report/disk_text.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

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

// Whatever the bytes, the text is an XML document's content that an XML parser takes and gives
// back unchanged; valid text that XML allows stays as it is.
TEST(DiskTextTest, XmlTextIsAlwaysTextAnXmlParserTakes) {
  const struct {
    std::string in;
    bool unchanged;
  } cases[] = {
      {"read me.txt", true},
      {"\xC3\xA9t\xC3\xA9 & <b> \"q\" 'a'", true},  // escaping is the writer's
      {"tab\there", false},                         // a C0 control, as the terminal shows it
      {std::string("a\x01\x1F\x7F", 4), false},
      {std::string("nul\0inside", 11), false},
      {"\xEF\xBF\xBE \xEF\xBF\xBF", false},  // U+FFFE, U+FFFF: no XML characters
      {"\xED\xA0\x80", false},               // a lone surrogate as CESU bytes
      {"\xFF\xFE\xC3", false},               // no UTF-8, cut short
      {"\xC2\x85", false},                   // a C1 control
      {"\xF0\x9F\x93\xB7", true},            // beyond the Basic Multilingual Plane
  };
  for (const auto& c : cases) {
    const std::string text = Utf8ForXml(c.in);
    if (c.unchanged) {
      EXPECT_EQ(text, c.in);
    }
    EXPECT_EQ(text.find("\xEF\xBF\xBE"), std::string::npos);
    EXPECT_EQ(text.find("\xEF\xBF\xBF"), std::string::npos);
    // Escaped as the writer escapes it, then parsed.
    std::string escaped;
    for (const char ch : text) {
      if (ch == '&')
        escaped += "&amp;";
      else if (ch == '<')
        escaped += "&lt;";
      else
        escaped += ch;
    }
    const std::string document = "<a>" + escaped + "</a>";
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                "UTF-8", XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << c.in;
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content)), text);
    xmlFree(content);
    xmlFreeDoc(doc);
  }
}

}  // namespace
