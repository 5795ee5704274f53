/*
 * Translates strokes on a US keyboard into the character and scan code pairs that the BIOS
 * delivers. StrokeOfCharacter works out which key and Shift state type a character, and
 * TranslateKeyStroke applies the modifiers and locks to a stroke. The translation goes from
 * special keys through function, grey and keypad keys to character keys, each group returning as
 * soon as it has an answer. The tables hold the scan codes that the groups share. False means that
 * the stroke gives no key, and the output is then left untouched.
 */
#include "pc/pc_keys.h"

#include <array>
#include <utility>

namespace {

// US layout: the key of each printable ASCII character, with the character that the key gives
// unshifted and shifted, and its scan code.
struct UsKey {
  char plain;
  char shifted;
  uint8_t scanCode;
};

// The array size must equal the number of rows: a spare row would be all zeros and would make
// FindUsKey find a key for character 0.
constexpr std::array<UsKey, 47> kUsKeys = {{
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},
}};

// Matches either character of a key, so 'a' and 'A' find the same row. The blank has no row, and
// callers deal with it first.
const UsKey* FindUsKey(char c) {
  for (const UsKey& key : kUsKeys)
    if (key.plain == c || key.shifted == c) return &key;
  return nullptr;
}

// Meant for a row's `plain` character, which is lower case for letters.
bool IsLetter(char c) {
  return c >= 'a' && c <= 'z';
}

// Keypad keys 7 8 9 - 4 5 6 + 1 2 3 0 . in the order of PcKey, with their scan codes and the
// characters they type with NumLock on.
struct PadKey {
  PcKey key;
  uint8_t scanCode;
  char digit;
  uint8_t ctrlScanCode;  // 0: the BIOS gives nothing for Ctrl with this key
};

constexpr std::array<PadKey, 11> kPadKeys = {{
    {PcKey::PadHome, 0x47, '7', 0x77},
    {PcKey::PadUp, 0x48, '8', 0x8D},
    {PcKey::PadPgUp, 0x49, '9', 0x84},
    {PcKey::PadLeft, 0x4B, '4', 0x73},
    {PcKey::PadCenter, 0x4C, '5', 0x8F},
    {PcKey::PadRight, 0x4D, '6', 0x74},
    {PcKey::PadEnd, 0x4F, '1', 0x75},
    {PcKey::PadDown, 0x50, '2', 0x91},
    {PcKey::PadPgDn, 0x51, '3', 0x76},
    {PcKey::PadIns, 0x52, '0', 0x92},
    {PcKey::PadDel, 0x53, '.', 0x93},
}};

// The grey keys share the keypad's scan codes, in the same order without the centre key.
constexpr std::array<std::pair<PcKey, PcKey>, 10> kGreyToPad = {{
    {PcKey::GreyHome, PcKey::PadHome},
    {PcKey::GreyUp, PcKey::PadUp},
    {PcKey::GreyPgUp, PcKey::PadPgUp},
    {PcKey::GreyLeft, PcKey::PadLeft},
    {PcKey::GreyRight, PcKey::PadRight},
    {PcKey::GreyEnd, PcKey::PadEnd},
    {PcKey::GreyDown, PcKey::PadDown},
    {PcKey::GreyPgDn, PcKey::PadPgDn},
    {PcKey::GreyIns, PcKey::PadIns},
    {PcKey::GreyDel, PcKey::PadDel},
}};

const PadKey* FindPadKey(PcKey key) {
  for (const PadKey& pad : kPadKeys)
    if (pad.key == key) return &pad;
  return nullptr;
}

// Returns true so that a translation can store its result and report success in one return
// statement.
bool Set(BiosKey* key, uint8_t character, uint8_t scanCode) {
  key->character = character;
  key->scanCode = scanCode;
  return true;
}

}  // namespace

uint8_t ScanCodeOfCharacter(uint8_t character) {
  if (character == ' ') return 0x39;
  // Bytes from 80h up are turned away before the cast to char, which may be signed. 0 stands for
  // no key.
  if (character >= 0x80) return 0;
  const UsKey* key = FindUsKey(static_cast<char>(character));
  return key ? key->scanCode : 0;
}

bool StrokeOfCharacter(char character, KeyStroke* stroke) {
  KeyStroke result;
  result.key = PcKey::Character;
  if (character == ' ') {
    result.base = ' ';
  } else {
    const UsKey* key = FindUsKey(character);
    if (key == nullptr) return false;
    result.base = key->plain;
    // The base stays unshifted: '%' gives base '5' with Shift, and '5' gives the same base without
    // it.
    result.shift = character != key->plain;
  }
  *stroke = result;
  return true;
}

bool TranslateKeyStroke(const KeyStroke& stroke, BiosKey* key) {
  // These keys heed one modifier at most. Ctrl changes Enter and Backspace, Shift changes Tab, and
  // the others give the same pair whatever is held.
  switch (stroke.key) {
    case PcKey::None:
      return false;
    case PcKey::Enter:
      return Set(key, stroke.ctrl ? 0x0A : 0x0D, 0x1C);
    case PcKey::Escape:
      return Set(key, 0x1B, 0x01);
    case PcKey::Backspace:
      return Set(key, stroke.ctrl ? 0x7F : 0x08, 0x0E);
    case PcKey::Tab:
      return stroke.shift ? Set(key, 0x00, 0x0F) : Set(key, 0x09, 0x0F);
    // The keypad's Enter and slash carry E0h as the scan code, whereas the grey keys below carry
    // it as the character.
    case PcKey::PadEnter:
      return Set(key, stroke.ctrl ? 0x0A : 0x0D, 0xE0);
    case PcKey::PadSlash:
      return Set(key, '/', 0xE0);
    case PcKey::PadStar:
      return Set(key, '*', 0x37);
    case PcKey::PadMinus:
      return Set(key, '-', 0x4A);
    case PcKey::PadPlus:
      return Set(key, '+', 0x4E);
    default:
      break;
  }
  // The range test and the subtraction need F1 to F10 to be consecutive in PcKey. With several
  // modifiers held, Alt wins over Ctrl and Ctrl over Shift. F10 has n = 9: 44h plain, 5Dh with
  // Shift, 67h with Ctrl and 71h with Alt.
  if (stroke.key >= PcKey::F1 && stroke.key <= PcKey::F10) {
    const uint8_t n =
        static_cast<uint8_t>(static_cast<int>(stroke.key) - static_cast<int>(PcKey::F1));
    if (stroke.alt) return Set(key, 0, static_cast<uint8_t>(0x68 + n));
    if (stroke.ctrl) return Set(key, 0, static_cast<uint8_t>(0x5E + n));
    if (stroke.shift) return Set(key, 0, static_cast<uint8_t>(0x54 + n));
    return Set(key, 0, static_cast<uint8_t>(0x3B + n));
  }
  // F11 and F12 have code ranges of their own that do not continue those of F1 to F10; F12 with
  // Shift gives 88h.
  if (stroke.key == PcKey::F11 || stroke.key == PcKey::F12) {
    const uint8_t n = stroke.key == PcKey::F11 ? 0 : 1;
    if (stroke.alt) return Set(key, 0, static_cast<uint8_t>(0x8B + n));
    if (stroke.ctrl) return Set(key, 0, static_cast<uint8_t>(0x89 + n));
    if (stroke.shift) return Set(key, 0, static_cast<uint8_t>(0x87 + n));
    return Set(key, 0, static_cast<uint8_t>(0x85 + n));
  }
  for (const auto& [grey, pad] : kGreyToPad) {
    if (stroke.key != grey) continue;
    // Every second key of kGreyToPad has a row in kPadKeys, so the pointer is not null; a new pair
    // needs such a row. NumLock and Shift play no part here: GreyUp is E0h with 48h.
    const PadKey* padKey = FindPadKey(pad);
    return Set(key, 0xE0, stroke.ctrl ? padKey->ctrlScanCode : padKey->scanCode);
  }
  if (const PadKey* pad = FindPadKey(stroke.key)) {
    // Ctrl is looked at before NumLock, so Ctrl with the 7 key gives scan code 77h in either
    // state.
    if (stroke.ctrl) return Set(key, 0, pad->ctrlScanCode);
    // Shift turns NumLock round for the keypad, as on the PC.
    if (stroke.numLock != stroke.shift)
      return Set(key, static_cast<uint8_t>(pad->digit), pad->scanCode);
    // Without NumLock the centre key has no cursor function to report.
    if (stroke.key == PcKey::PadCenter) return false;
    return Set(key, 0, pad->scanCode);
  }
  if (stroke.key != PcKey::Character) return false;

  const char c = stroke.base;
  // The blank leaves before the modifiers are looked at, so it gives the same pair with Alt, Ctrl
  // or Shift.
  if (c == ' ') return Set(key, ' ', 0x39);
  const UsKey* us = FindUsKey(c);
  if (us == nullptr) return false;
  if (stroke.alt) {
    if (IsLetter(us->plain)) return Set(key, 0, us->scanCode);
    // The row runs from 1 (02h) to = (0Dh), giving 78h to 83h; for 0, scan code 0Bh, the result is
    // 81h.
    if (us->scanCode >= 0x02 && us->scanCode <= 0x0D)  // digit row: 78h for 1 on
      return Set(key, 0, static_cast<uint8_t>(0x78 + us->scanCode - 0x02));
    return false;
  }
  if (stroke.ctrl) {
    if (IsLetter(us->plain))
      return Set(key, static_cast<uint8_t>(us->plain - 'a' + 1), us->scanCode);
    // These follow the ASCII control characters of ^, _ and @, although the keys are known here by
    // their unshifted 6, - and 2. Ctrl-2 gives character 0, so its scan code 03h is what
    // identifies it.
    switch (us->plain) {
      case '[':
        return Set(key, 0x1B, us->scanCode);
      case '\\':
        return Set(key, 0x1C, us->scanCode);
      case ']':
        return Set(key, 0x1D, us->scanCode);
      case '6':
        return Set(key, 0x1E, us->scanCode);
      case '-':
        return Set(key, 0x1F, us->scanCode);
      case '2':
        return Set(key, 0x00, us->scanCode);
      default:
        return false;
    }
  }
  bool upper = stroke.shift;
  // CapsLock reverses Shift for letters and leaves other keys alone: with both on, the A key gives
  // 'a' but the 1 key gives '!'.
  if (IsLetter(us->plain) && stroke.capsLock) upper = !upper;
  return Set(key, static_cast<uint8_t>(upper ? us->shifted : us->plain), us->scanCode);
}
