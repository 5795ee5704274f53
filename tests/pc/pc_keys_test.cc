/*
 * Checks how keystrokes become BIOS key codes, a character byte paired with a scan code, and how a
 * character alone maps back to a scan code. Two helpers build the keystrokes, one for character
 * keys and one for named keys, and the tests pass them to TranslateKeyStroke. Its result says
 * whether the key has a code, and the code itself comes back through the pointer. The tests share
 * no state, so they can run in any order.
 */
#include "pc/pc_keys.h"

#include <gtest/gtest.h>

namespace {

// The base is the character of the unshifted key, and shift is passed separately: a question mark
// is Char('/', true), not Char('?').
KeyStroke Char(char base, bool shift = false, bool ctrl = false, bool alt = false,
               bool caps = false) {
  KeyStroke stroke;
  stroke.key = PcKey::Character;
  stroke.base = base;
  stroke.shift = shift;
  stroke.ctrl = ctrl;
  stroke.alt = alt;
  stroke.capsLock = caps;
  return stroke;
}

// For keys named by a PcKey value; base is not set here. NumLock can be set because it changes
// what the keypad keys deliver.
KeyStroke Key(PcKey key, bool shift = false, bool ctrl = false, bool numLock = false) {
  KeyStroke stroke;
  stroke.key = key;
  stroke.shift = shift;
  stroke.ctrl = ctrl;
  stroke.numLock = numLock;
  return stroke;
}

TEST(KeyTranslation, KeysAsTheBiosDeliversThem) {
  struct Case {
    const char* name;
    KeyStroke stroke;
    // A character of 0x00 means the scan code alone tells the key. Grey keys carry 0xE0 there and
    // otherwise share the keypad's scan codes, so Pad Up is 00/48 and Grey Up E0/48. Pad Enter has
    // it the other way round: 0x0D with scan code 0xE0. Shift undoes CapsLock on letters and
    // NumLock on the pad. Ctrl gives a letter's place in the alphabet, so Ctrl-D is 4.
    uint8_t character, scanCode;
  } cases[] = {
      {"a", Char('a'), 'a', 0x1E},
      {"Shift-a", Char('a', true), 'A', 0x1E},
      {"CapsLock a", Char('a', false, false, false, true), 'A', 0x1E},
      {"Shift CapsLock a", Char('a', true, false, false, true), 'a', 0x1E},
      {"CapsLock 1", Char('1', false, false, false, true), '1', 0x02},
      {"q", Char('q'), 'q', 0x10},
      {"x", Char('x'), 'x', 0x2D},
      {"z", Char('z'), 'z', 0x2C},
      {"m", Char('m'), 'm', 0x32},
      {"5", Char('5'), '5', 0x06},
      {"0", Char('0'), '0', 0x0B},
      {"Shift-/ (?)", Char('/', true), '?', 0x35},
      {"\\", Char('\\'), '\\', 0x2B},
      {"Shift-; (:)", Char(';', true), ':', 0x27},
      {"Shift-8 (*)", Char('8', true), '*', 0x09},
      {".", Char('.'), '.', 0x34},
      {"Space", Char(' '), ' ', 0x39},
      {"Enter", Key(PcKey::Enter), 0x0D, 0x1C},
      {"Esc", Key(PcKey::Escape), 0x1B, 0x01},
      {"Backspace", Key(PcKey::Backspace), 0x08, 0x0E},
      {"Tab", Key(PcKey::Tab), 0x09, 0x0F},
      {"Shift-Tab", Key(PcKey::Tab, true), 0x00, 0x0F},
      {"Ctrl-A", Char('a', false, true), 0x01, 0x1E},
      {"Ctrl-D", Char('d', false, true), 0x04, 0x20},
      {"Ctrl-F", Char('f', false, true), 0x06, 0x21},
      {"Ctrl-S", Char('s', false, true), 0x13, 0x1F},
      {"Ctrl-Shift-Z", Char('z', true, true), 0x1A, 0x2C},
      {"Alt-X", Char('x', false, false, true), 0x00, 0x2D},
      {"F1", Key(PcKey::F1), 0x00, 0x3B},
      {"F10", Key(PcKey::F10), 0x00, 0x44},
      {"Shift-F1", Key(PcKey::F1, true), 0x00, 0x54},
      {"F12", Key(PcKey::F12), 0x00, 0x86},
      {"Pad Home", Key(PcKey::PadHome), 0x00, 0x47},
      {"Pad Up", Key(PcKey::PadUp), 0x00, 0x48},
      {"Pad PgUp", Key(PcKey::PadPgUp), 0x00, 0x49},
      {"Pad Left", Key(PcKey::PadLeft), 0x00, 0x4B},
      {"Pad Right", Key(PcKey::PadRight), 0x00, 0x4D},
      {"Pad End", Key(PcKey::PadEnd), 0x00, 0x4F},
      {"Pad Down", Key(PcKey::PadDown), 0x00, 0x50},
      {"Pad PgDn", Key(PcKey::PadPgDn), 0x00, 0x51},
      {"Pad Ins", Key(PcKey::PadIns), 0x00, 0x52},
      {"Pad Del", Key(PcKey::PadDel), 0x00, 0x53},
      {"Pad 8 NumLock", Key(PcKey::PadUp, false, false, true), '8', 0x48},
      {"Pad . NumLock", Key(PcKey::PadDel, false, false, true), '.', 0x53},
      {"Shift Pad 8 NumLock", Key(PcKey::PadUp, true, false, true), 0x00, 0x48},
      {"Grey Home", Key(PcKey::GreyHome), 0xE0, 0x47},
      {"Grey Up", Key(PcKey::GreyUp), 0xE0, 0x48},
      {"Grey PgUp", Key(PcKey::GreyPgUp), 0xE0, 0x49},
      {"Grey Left", Key(PcKey::GreyLeft), 0xE0, 0x4B},
      {"Grey Right", Key(PcKey::GreyRight), 0xE0, 0x4D},
      {"Grey End", Key(PcKey::GreyEnd), 0xE0, 0x4F},
      {"Grey Down", Key(PcKey::GreyDown), 0xE0, 0x50},
      {"Grey PgDn", Key(PcKey::GreyPgDn), 0xE0, 0x51},
      {"Grey Ins", Key(PcKey::GreyIns), 0xE0, 0x52},
      {"Grey Del", Key(PcKey::GreyDel), 0xE0, 0x53},
      {"Grey Up NumLock", Key(PcKey::GreyUp, false, false, true), 0xE0, 0x48},
      {"Ctrl Grey Home", Key(PcKey::GreyHome, false, true), 0xE0, 0x77},
      {"Pad Enter", Key(PcKey::PadEnter), 0x0D, 0xE0},
      {"Pad +", Key(PcKey::PadPlus), '+', 0x4E},
  };
  for (const Case& c : cases) {
    BiosKey key;
    // A failed translation ends the test here, before the key's bytes are compared.
    ASSERT_TRUE(TranslateKeyStroke(c.stroke, &key)) << c.name;
    EXPECT_EQ(key.character, c.character) << c.name;
    EXPECT_EQ(key.scanCode, c.scanCode) << c.name;
  }
}

TEST(KeyTranslation, KeysWithoutACode) {
  // Filled with a marker value, so that a refused keystroke that still wrote a character would
  // show at the end.
  BiosKey key{0x55, 0x55};
  EXPECT_FALSE(TranslateKeyStroke(Key(PcKey::None), &key));
  EXPECT_FALSE(TranslateKeyStroke(Key(PcKey::PadCenter), &key));
  EXPECT_FALSE(TranslateKeyStroke(Char('\x01'), &key));
  // The semicolon key has a code plain or shifted, but none with Ctrl.
  EXPECT_FALSE(TranslateKeyStroke(Char(';', false, true), &key));
  EXPECT_EQ(key.character, 0x55);  // untouched
}

// Both characters of a key give the same scan code, as with 1 and !. Zero means no scan code: 0x0D
// gets it here, although the Enter keystroke translates to 0x1C.
TEST(KeyTranslation, ScanCodesOfCharacters) {
  struct Case {
    uint8_t character, scanCode;
  } cases[] = {{'a', 0x1E}, {'A', 0x1E},  {'?', 0x35}, {'/', 0x35}, {'1', 0x02}, {'!', 0x02},
               {' ', 0x39}, {'\\', 0x2B}, {'~', 0x29}, {0x0D, 0},   {0x82, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ScanCodeOfCharacter(c.character), c.scanCode) << c.character;
}

}  // namespace
