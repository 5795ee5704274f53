/*
 * Checks how a line of key tokens becomes a list of items: BIOS keys, screen snaps, idle times and
 * pointer events. Each test hands ParseKeyScript a text and looks at the items it appended or at
 * its error. Success keeps the order of the tokens; failure leaves the list as it was and gives a
 * message of one line.
 */
#include "pc/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The BIOS pair expected for one token. `character` is 0x00 for function and cursor keys and 0xE0
// for the grey ones, which have the same scan code as their plain twins.
struct KeyCase {
  const char* token;
  uint8_t character;
  uint8_t scanCode;
};

TEST(KeyScriptTest, EachTokenGivesItsBiosKey) {
  // Names ignore case, but single letters do not: q and Q differ in character and share a scan
  // code. Ctrl with a letter gives the letter's place in the alphabet, so Ctrl-Z is 0x1A, 26.
  const KeyCase cases[] = {
      {"q", 'q', 0x10},
      {"Q", 'Q', 0x10},
      {"?", '?', 0x35},
      {"\\", '\\', 0x2B},
      {"5", '5', 0x06},
      {"0", '0', 0x0B},
      {";", ';', 0x27},
      {"@", '@', 0x03},
      {"~", '~', 0x29},
      {"Enter", 0x0D, 0x1C},
      {"enter", 0x0D, 0x1C},
      {"ESC", 0x1B, 0x01},
      {"Space", 0x20, 0x39},
      {"Tab", 0x09, 0x0F},
      {"Backspace", 0x08, 0x0E},
      {"F1", 0x00, 0x3B},
      {"f10", 0x00, 0x44},
      {"Home", 0x00, 0x47},
      {"Up", 0x00, 0x48},
      {"PgUp", 0x00, 0x49},
      {"Left", 0x00, 0x4B},
      {"Right", 0x00, 0x4D},
      {"End", 0x00, 0x4F},
      {"Down", 0x00, 0x50},
      {"pgdn", 0x00, 0x51},
      {"Ins", 0x00, 0x52},
      {"Del", 0x00, 0x53},
      {"GreyUp", 0xE0, 0x48},
      {"greyhome", 0xE0, 0x47},
      {"GreyDel", 0xE0, 0x53},
      {"GreyPgDn", 0xE0, 0x51},
      {"Ctrl-A", 0x01, 0x1E},
      {"ctrl-z", 0x1A, 0x2C},
      {"CTRL-C", 0x03, 0x2E},
      // The names people type, as X11 and other tools spell them.
      {"Escape", 0x1B, 0x01},
      {"return", 0x0D, 0x1C},
      {"PageUp", 0x00, 0x49},
      {"Next", 0x00, 0x51},
      {"Prior", 0x00, 0x49},
      {"PageDown", 0x00, 0x51},
      {"Insert", 0x00, 0x52},
      {"Delete", 0x00, 0x53},
      {"GreyPageDown", 0xE0, 0x51},
      {"GreyDelete", 0xE0, 0x53},
  };
  for (const KeyCase& c : cases) {
    std::vector<KeyScriptItem> items;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.token, &items, &error)) << c.token << ": " << error;
    // A name must give one key, not one for each of its letters.
    ASSERT_EQ(items.size(), 1u) << c.token;
    EXPECT_EQ(items[0].kind, KeyScriptItem::Kind::Key) << c.token;
    EXPECT_EQ(items[0].key.character, c.character) << c.token;
    EXPECT_EQ(items[0].key.scanCode, c.scanCode) << c.token;
  }
}

// Any run of blanks, tabs or line ends separates tokens, also at the start and the end.
TEST(KeyScriptTest, TokensAreSplitAtBlanksAndKeepTheirOrder) {
  std::vector<KeyScriptItem> items;
  std::string error;
  ASSERT_TRUE(
      ParseKeyScript("  text:A:\\*.COM\tEnter @snap=out/map.png @idle=1.5  q\n", &items, &error))
      << error;
  const std::string typed = "A:\\*.COM";
  // The text gives 8 keys, numbered 0 to 7; Enter, the snap, the idle time and q follow as 8 to
  // 11. Only the first colon ends the `text:` prefix, the second is typed.
  ASSERT_EQ(items.size(), typed.size() + 4);
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(items[i].kind, KeyScriptItem::Kind::Key);
    EXPECT_EQ(items[i].key.character, static_cast<uint8_t>(typed[i]));
  }
  EXPECT_EQ(items[1].key.scanCode, 0x27);  // ':' is shifted ';'
  EXPECT_EQ(items[typed.size()].key.character, 0x0D);
  EXPECT_EQ(items[typed.size() + 1].kind, KeyScriptItem::Kind::Snap);
  EXPECT_EQ(items[typed.size() + 1].path, "out/map.png");
  EXPECT_EQ(items[typed.size() + 2].kind, KeyScriptItem::Kind::Idle);
  EXPECT_EQ(items[typed.size() + 2].idleMs, 1500u);
  EXPECT_EQ(items[typed.size() + 3].key.character, 'q');
}

// Seconds, with up to two decimals in these cases, become whole milliseconds: 0.25 gives 250. The
// digit before the point may be missing, and 3600 is still accepted where the next test has 3601
// refused.
TEST(KeyScriptTest, IdleTimes) {
  const struct {
    const char* token;
    uint32_t ms;
  } cases[] = {{"@idle=6", 6000}, {"@idle=0", 0},          {"@idle=0.25", 250},
               {"@idle=.5", 500}, {"@idle=3600", 3600000}, {"@IDLE=2.1", 2100}};
  for (const auto& c : cases) {
    std::vector<KeyScriptItem> items;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.token, &items, &error)) << c.token << ": " << error;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, KeyScriptItem::Kind::Idle);
    EXPECT_EQ(items[0].idleMs, c.ms) << c.token;
  }
}

TEST(KeyScriptTest, BadTokensAreOneLineErrorsAndAddNothing) {
  // Several entries sit just past an accepted form: three decimals in an idle time, a coordinate
  // of six digits where 99999 passes, a wheel turn of 0.
  const char* cases[] = {"Enterr", "F11", "Ctrl-1", "Ctrl-", "GreyF1", "GreyEnter",
                         "text:", "text:a\xC3\xA9", "@snap=", "@snap=x.bmp", "@snap=.png",
                         "@idle=", "@idle=-1", "@idle=1.234", "@idle=3601", "@idle=1.", "@idle=abc",
                         "@wait=1", "\x01", "\xE9",
                         // Pointer tokens: a pixel X,Y, notches other than 0.
                         "click:", "click:1", "click:1,", "click:,1", "click:-1,2", "click:1,2,3",
                         "click:123456,1", "move:a,b", "move:1;2", "wheel:", "wheel:0", "wheel:+1",
                         "wheel:1.5", "ctrl-wheel:", "wheel:-", "wheel:999999"};
  for (const char* token : cases) {
    // Starts with one item, and a good token precedes the bad one. A size still 1 shows that the
    // key for `a` was not added either and that the earlier item was kept.
    std::vector<KeyScriptItem> items(1);
    std::string error;
    EXPECT_FALSE(ParseKeyScript(std::string("a ") + token, &items, &error)) << token;
    EXPECT_EQ(items.size(), 1u) << token;
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix.
    EXPECT_EQ(error.rfind("zirore: --keys: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(KeyScriptTest, PointerTokensGiveTheirEvents) {
  using Kind = PointerEvent::Kind;
  using Button = PointerEvent::Button;
  // `located` tells whether the event carries a position. Wheel tokens have none, so their x and y
  // here are fillers that are not compared.
  struct PointerCase {
    const char* token;
    Kind kind;
    Button button;
    int32_t x, y, steps;
    bool ctrl, located;
  };
  // The parser does not measure a position against a screen: column 99999 is accepted as it
  // stands. The sign of a wheel turn is kept, and the ctrl- prefix changes only the flag.
  const PointerCase cases[] = {
      {"click:100,50", Kind::Press, Button::Left, 100, 50, 0, false, true},
      {"Click:0,0", Kind::Press, Button::Left, 0, 0, 0, false, true},
      {"move:639,479", Kind::Move, Button::None, 639, 479, 0, false, true},
      {"move:99999,5", Kind::Move, Button::None, 99999, 5, 0, false, true},
      {"wheel:3", Kind::Wheel, Button::None, 0, 0, 3, false, false},
      {"wheel:-1", Kind::Wheel, Button::None, 0, 0, -1, false, false},
      {"ctrl-wheel:1", Kind::Wheel, Button::None, 0, 0, 1, true, false},
      {"Ctrl-Wheel:-2", Kind::Wheel, Button::None, 0, 0, -2, true, false},
  };
  for (const PointerCase& c : cases) {
    std::vector<KeyScriptItem> items;
    std::string error;
    ASSERT_TRUE(ParseKeyScript(c.token, &items, &error)) << c.token << ": " << error;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, KeyScriptItem::Kind::Pointer) << c.token;
    const PointerEvent& e = items[0].pointer;
    EXPECT_EQ(e.kind, c.kind) << c.token;
    EXPECT_EQ(e.button, c.button) << c.token;
    EXPECT_EQ(e.ctrl, c.ctrl) << c.token;
    EXPECT_EQ(e.located, c.located) << c.token;
    EXPECT_EQ(e.wheelSteps, c.steps) << c.token;
    if (c.located) {
      EXPECT_EQ(e.x, c.x) << c.token;
      EXPECT_EQ(e.y, c.y) << c.token;
    }
  }
}

// Blanks alone are a valid script, not an error.
TEST(KeyScriptTest, AnEmptyScriptHasNoItems) {
  std::vector<KeyScriptItem> items;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(" \t ", &items, &error));
  EXPECT_TRUE(items.empty());
}

}  // namespace
