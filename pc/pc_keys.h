#pragma once

// The PC keyboard as every key source of the program sees it: the keys, the US layout and the
// codes the enhanced keyboard BIOS gives for them. The one table of scan codes, shared by the
// key script, the window and the terminal.

#include <cstdint>

#include "pc/display_driver.h"

// A key of the PC keyboard as a window system reports it, before the BIOS turns it into a
// character and scan code. Printable keys carry the character of the unshifted key on a US
// layout ('a', '1', '['); the others name the key.
enum class PcKey : uint8_t {
  None,
  Character,
  Enter,
  Escape,
  Backspace,
  Tab,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  // The numeric keypad.
  PadHome,
  PadUp,
  PadPgUp,
  PadLeft,
  PadCenter,
  PadRight,
  PadEnd,
  PadDown,
  PadPgDn,
  PadIns,
  PadDel,
  PadEnter,
  PadSlash,
  PadStar,
  PadMinus,
  PadPlus,
  // The grey cursor block.
  GreyHome,
  GreyUp,
  GreyPgUp,
  GreyLeft,
  GreyRight,
  GreyEnd,
  GreyDown,
  GreyPgDn,
  GreyIns,
  GreyDel,
};

// One key press with the shift state at that moment.
struct KeyStroke {
  PcKey key = PcKey::None;
  char base = 0;  // for PcKey::Character
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The key as the enhanced keyboard BIOS delivers it; false for keys that give no key code
// (a lone modifier, keypad 5 without NumLock, combinations the BIOS drops).
bool TranslateKeyStroke(const KeyStroke& stroke, BiosKey* key);

// The US-layout scan code of the key that types the ASCII character `character` (shifted or
// not), 0 when no key types it.
uint8_t ScanCodeOfCharacter(uint8_t character);

// The key and shift state that type the ASCII character `character` (20h..7Eh) on a US layout;
// false for any other byte.
bool StrokeOfCharacter(char character, KeyStroke* stroke);
