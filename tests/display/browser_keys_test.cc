#include "display/browser_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;
constexpr int kNumLock = 8;

// Browser key presses and the character byte and scan code the enhanced keyboard BIOS gives
// for the same press on a PC, or none.
TEST(BrowserKeys, PressesGiveTheBiosKeysOfThePc) {
  struct Case {
    const char* code;
    const char* key;
    int modifiers;
    bool translated;
    uint8_t character;
    uint8_t scanCode;
  };
  const Case cases[] = {
      {"KeyA", "a", 0, true, 'a', 0x1E},
      {"KeyA", "A", kShift, true, 'A', 0x1E},
      {"KeyA", "a", kCtrl, true, 0x01, 0x1E},
      {"KeyX", "x", kAlt, true, 0x00, 0x2D},
      {"Slash", "?", kShift, true, '?', 0x35},
      {"Minus", "-", 0, true, '-', 0x0C},
      {"Equal", "+", kShift, true, '+', 0x0D},
      {"Space", " ", 0, true, ' ', 0x39},
      {"Digit3", "3", 0, true, '3', 0x04},
      // The user's layout holds: on a German keyboard the key where the US one has Y types z,
      // and Shift-7 types a slash.
      {"KeyY", "z", 0, true, 'z', 0x2C},
      {"Digit7", "/", kShift, true, '/', 0x35},
      {"Enter", "Enter", 0, true, 0x0D, 0x1C},
      {"Escape", "Escape", 0, true, 0x1B, 0x01},
      {"Backspace", "Backspace", 0, true, 0x08, 0x0E},
      {"Tab", "Tab", 0, true, 0x09, 0x0F},
      {"F1", "F1", 0, true, 0x00, 0x3B},
      {"F10", "F10", 0, true, 0x00, 0x44},
      {"ArrowUp", "ArrowUp", 0, true, 0xE0, 0x48},
      {"ArrowDown", "ArrowDown", 0, true, 0xE0, 0x50},
      {"PageDown", "PageDown", 0, true, 0xE0, 0x51},
      {"Home", "Home", 0, true, 0xE0, 0x47},
      {"End", "End", 0, true, 0xE0, 0x4F},
      // The keypad: its cursor keys without Num Lock, its digits with it.
      {"Numpad8", "ArrowUp", 0, true, 0x00, 0x48},
      {"Numpad8", "8", kNumLock, true, '8', 0x48},
      {"NumpadEnter", "Enter", 0, true, 0x0D, 0xE0},
      {"NumpadAdd", "+", 0, true, '+', 0x4E},
      {"NumpadSubtract", "-", 0, true, '-', 0x4A},
      // Keys the PC keyboard has no code for.
      {"ShiftLeft", "Shift", kShift, false, 0, 0},
      {"ControlLeft", "Control", kCtrl, false, 0, 0},
      {"Quote", "\xC3\xA4", 0, false, 0, 0},  // a German umlaut: no ASCII character
      {"MetaLeft", "Meta", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.key);
    BrowserKey pressed;
    pressed.code = c.code;
    pressed.key = c.key;
    pressed.shift = (c.modifiers & kShift) != 0;
    pressed.ctrl = (c.modifiers & kCtrl) != 0;
    pressed.alt = (c.modifiers & kAlt) != 0;
    pressed.numLock = (c.modifiers & kNumLock) != 0;
    BiosKey key;
    ASSERT_EQ(TranslateKeyStroke(StrokeOfBrowserKey(pressed), &key), c.translated);
    if (!c.translated) continue;
    EXPECT_EQ(key.character, c.character);
    EXPECT_EQ(key.scanCode, c.scanCode);
  }
}

}  // namespace
