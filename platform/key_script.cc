/*
 * Turns the text of a key script into a list of items: keystrokes as pairs of character and scan
 * code, screen snapshots to a file, and idle waits. ParseKeyScript cuts the script at blanks and
 * tries each token as a single character, then as a prefixed form, then as a key name.
 * BiosKeyForCharacter and BiosKeyForName look the codes up in constant tables, so no state is kept
 * between calls. Bad input ends the parse with false and one line of error text, and the caller's
 * list changes only when the whole script is good.
 */
#include "platform/key_script.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <utility>

namespace {

// A character of 0 marks a key that is told apart by its scan code alone, such as F1 (00h, 3Bh).
struct NamedKey {
  std::string_view name;
  uint8_t character;
  uint8_t scanCode;
};

// Keys without a character of their own, as an enhanced keyboard delivers them. The grey keys
// are the same names with "Grey" before them and E0h as their character.
constexpr std::array<NamedKey, 25> kNamedKeys = {{
    {"Enter", 0x0D, 0x1C},     {"Esc", 0x1B, 0x01},  {"Space", 0x20, 0x39}, {"Tab", 0x09, 0x0F},
    {"Backspace", 0x08, 0x0E}, {"F1", 0x00, 0x3B},   {"F2", 0x00, 0x3C},    {"F3", 0x00, 0x3D},
    {"F4", 0x00, 0x3E},        {"F5", 0x00, 0x3F},   {"F6", 0x00, 0x40},    {"F7", 0x00, 0x41},
    {"F8", 0x00, 0x42},        {"F9", 0x00, 0x43},   {"F10", 0x00, 0x44},   {"Home", 0x00, 0x47},
    {"Up", 0x00, 0x48},        {"PgUp", 0x00, 0x49}, {"Left", 0x00, 0x4B},  {"Right", 0x00, 0x4D},
    {"End", 0x00, 0x4F},       {"Down", 0x00, 0x50}, {"PgDn", 0x00, 0x51},  {"Ins", 0x00, 0x52},
    {"Del", 0x00, 0x53},
}};

// An index into kNamedKeys, so the order of that table matters: five character keys (0 to 4) and
// F1 to F10 (5 to 14) come first, which puts Home at 15. From here to the end of the table a name
// can take the Grey prefix; a key inserted before Home must move this number too.
constexpr size_t kFirstGreyKey = 15;  // Home: the cursor block has grey twins

// The names people type for the same keys (X11's and most tools' spellings).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kOtherNames = {{
    {"Escape", "Esc"},
    {"Return", "Enter"},
    {"PageUp", "PgUp"},
    {"Prior", "PgUp"},
    {"PageDown", "PgDn"},
    {"Next", "PgDn"},
    {"Insert", "Ins"},
    {"Delete", "Del"},
}};

// US keyboard scan codes of the printable characters 20h..7Eh; shifted characters share the
// scan code of their key.
constexpr std::array<uint8_t, 95> kCharacterScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// The casts to unsigned char are needed because std::tolower is undefined for negative values
// other than EOF, and a plain char above 7Fh can be negative.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Seconds with up to two decimals (the clock counts hundredths), at most an hour; false for
// anything else.
bool ParseIdleSeconds(std::string_view text, uint32_t* ms) {
  uint64_t whole = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so a long run of digits is refused long before `whole` could
    // overflow.
    if (whole > 3600) return false;
  }
  const size_t wholeDigits = i;
  uint64_t fraction = 0;
  size_t fractionDigits = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      if (++fractionDigits > 2) return false;
      fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // A point needs a digit after it: "5." is refused, while ".5" passes because the digits before
    // the point are optional.
    if (fractionDigits == 0) return false;
  }
  if (i != text.size() || wholeDigits + fractionDigits == 0) return false;
  // Brings the fraction to hundredths: 0.5 gives 5, then 50 here, then 500 ms below; 1.25 stays at
  // 25 and gives 1250 ms.
  for (size_t d = fractionDigits; d < 2; ++d) fraction *= 10;
  const uint64_t total = whole * 1000 + fraction * 10;
  // The check in the loop lets 3600 itself through, so 3600.01 (3600010 ms) is caught only here.
  if (total > 3600u * 1000u) return false;
  *ms = static_cast<uint32_t>(total);
  return true;
}

}  // namespace

bool BiosKeyForCharacter(char character, BiosKey* key) {
  const auto byte = static_cast<unsigned char>(character);
  if (byte < 0x20 || byte > 0x7E) return false;
  key->character = byte;
  // The range check above keeps the index within 0 to 94. 'A' (41h) reads entry 33, which is 1Eh.
  key->scanCode = kCharacterScanCodes[byte - 0x20];
  return true;
}

bool BiosKeyForName(std::string_view name, BiosKey* key) {
  // The length is tested first, so name[5] exists and exactly one letter follows the prefix.
  if (name.size() == 6 && StartsWithNoCase(name, "Ctrl-") &&
      std::isalpha(static_cast<unsigned char>(name[5]))) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[5])));
    // Control characters number the letters from 1: Ctrl-C gives character 03h with the scan code
    // of the C key, 2Eh.
    key->character = static_cast<uint8_t>(letter - 'A' + 1);
    key->scanCode = kCharacterScanCodes[static_cast<unsigned char>(letter) - 0x20];
    return true;
  }
  const bool grey = StartsWithNoCase(name, "Grey");
  std::string_view base = grey ? name.substr(4) : name;
  // Runs after the Grey prefix is cut off, so GreyPageUp is understood as GreyPgUp. No canonical
  // name is itself listed as another name, so going on after a match changes nothing.
  for (const auto& [other, canonical] : kOtherNames)
    if (EqualNoCase(base, other)) base = canonical;
  // With the prefix the search starts at Home, so GreyEnter or GreyF1 finds nothing and is
  // refused.
  for (size_t i = grey ? kFirstGreyKey : 0; i < kNamedKeys.size(); ++i) {
    if (EqualNoCase(base, kNamedKeys[i].name)) {
      key->character = grey ? uint8_t{0xE0} : kNamedKeys[i].character;
      key->scanCode = kNamedKeys[i].scanCode;
      return true;
    }
  }
  return false;
}

bool ParseKeyScript(std::string_view script, std::vector<KeyScriptItem>* items,
                    std::string* error) {
  // Collected apart from *items, so that a bad token late in the script leaves the caller's list
  // as it was.
  std::vector<KeyScriptItem> parsed;
  size_t position = 0;
  while (position < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[position]))) {
      ++position;
      continue;
    }
    size_t end = position;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end]))) ++end;
    const std::string_view token = script.substr(position, end - position);
    position = end;

    KeyScriptItem item;
    if (token.size() == 1) {
      if (!BiosKeyForCharacter(token[0], &item.key)) {
        *error = "zirore: --keys: not a printable character: " + std::string(token);
        return false;
      }
      parsed.push_back(item);
    } else if (StartsWithNoCase(token, "text:")) {
      const std::string_view chars = token.substr(5);
      if (chars.empty()) {
        *error = "zirore: --keys: text: needs the characters to type (use Space for a blank)";
        return false;
      }
      // The same item is refilled for each character and copied into the list: text:ab adds two
      // keystrokes.
      for (const char c : chars) {
        if (!BiosKeyForCharacter(c, &item.key)) {
          *error = "zirore: --keys: not a printable character in " + std::string(token);
          return false;
        }
        parsed.push_back(item);
      }
    } else if (StartsWithNoCase(token, "@snap=")) {
      item.kind = KeyScriptItem::Kind::Snap;
      item.path = std::string(token.substr(6));
      const std::string_view stem = token.substr(6);
      // More than four characters are required, so a bare ".png" is refused and "a.png" passes.
      if (stem.size() <= 4 || !(EndsWithNoCase(stem, ".png") || EndsWithNoCase(stem, ".txt"))) {
        *error = "zirore: --keys: a snap file must end in .png or .txt: " + std::string(token);
        return false;
      }
      parsed.push_back(item);
    } else if (StartsWithNoCase(token, "@idle=")) {
      item.kind = KeyScriptItem::Kind::Idle;
      if (!ParseIdleSeconds(token.substr(6), &item.idleMs)) {
        *error = "zirore: --keys: bad idle time (seconds with up to two decimals, at most 3600): " +
                 std::string(token);
        return false;
      }
      parsed.push_back(item);
    } else if (BiosKeyForName(token, &item.key)) {
      parsed.push_back(item);
    } else {
      *error = "zirore: --keys: unknown key: " + std::string(token);
      return false;
    }
  }
  // Appends instead of replacing, so scripts parsed into the same vector play one after the other.
  items->insert(items->end(), parsed.begin(), parsed.end());
  return true;
}
