#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/display_driver.h"

// One step of a --keys script: a key to type, a pointer event, a screen snap to write when the
// program next asks for a key, or a stretch of time during which no key is waiting.
struct KeyScriptItem {
  enum class Kind { Key, Pointer, Snap, Idle };
  Kind kind = Kind::Key;
  BiosKey key;           // Kind::Key
  PointerEvent pointer;  // Kind::Pointer
  std::string path;      // Kind::Snap: a .png or .txt file
  uint32_t idleMs = 0;   // Kind::Idle: a multiple of 10, at most an hour
};

// Parses the blank-separated tokens of a key script and appends their items to `items`. On a bad
// token returns false with one line (without newline) in `error` and leaves `items` as it was.
bool ParseKeyScript(std::string_view script, std::vector<KeyScriptItem>* items, std::string* error);

// The key of one printable ASCII character (21h..7Eh and the blank) as a US keyboard delivers it;
// false for any other byte.
bool BiosKeyForCharacter(char character, BiosKey* key);

// The key of a script key name in any case ("Enter", "f1", "GreyUp", "Ctrl-C"); false when the
// name is unknown.
bool BiosKeyForName(std::string_view name, BiosKey* key);
