#pragma once

#include <string_view>

#include "pc/pc_keys.h"

// A key press as a web page hears it (a KeyboardEvent): the physical key's `code`, the `key`
// it typed and the shift state.
struct BrowserKey {
  std::string_view code;  // "KeyA", "Numpad8", "ArrowUp", "F1", ...
  std::string_view key;   // "a", "?", "ArrowUp", "Enter", ...
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

// The PC key stroke of a browser key press: the keypad, the grey block, the function keys and
// the named keys by where they are; a printable key by the character it typed, so that the
// user's own layout holds. PcKey::None for keys the PC keyboard lacks.
KeyStroke StrokeOfBrowserKey(const BrowserKey& pressed);
