/*
 * Turns the text of a --keys script into the list of steps that replays it. ParseKeyScript cuts
 * the script at white space and tries each token against a fixed order of forms: a lone character,
 * text:, @snap=, @idle=, a pointer token and last a key name. Characters and names become a
 * KeyStroke, which TranslateKeyStroke turns into the BIOS key the item carries. The helpers return
 * false on text they cannot use, and the first bad token ends the parse with a line in `error`.
 * Items gather in a local vector and reach the caller's once the whole script has passed.
 */
#include "pc/key_script.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <utility>

#include "pc/pc_keys.h"

namespace {

// Script key names and the PC keys they stand for. The grey keys are the cursor block's names
// with "Grey" before them.
struct NamedKey {
  std::string_view name;
  PcKey key;
  // None where the key has no grey twin, which makes BiosKeyForName refuse a name such as GreyF1.
  PcKey greyKey = PcKey::None;
};

constexpr std::array<NamedKey, 25> kNamedKeys = {{
    {"Enter", PcKey::Enter},
    {"Esc", PcKey::Escape},
    {"Space", PcKey::Character},
    {"Tab", PcKey::Tab},
    {"Backspace", PcKey::Backspace},
    {"F1", PcKey::F1},
    {"F2", PcKey::F2},
    {"F3", PcKey::F3},
    {"F4", PcKey::F4},
    {"F5", PcKey::F5},
    {"F6", PcKey::F6},
    {"F7", PcKey::F7},
    {"F8", PcKey::F8},
    {"F9", PcKey::F9},
    {"F10", PcKey::F10},
    {"Home", PcKey::PadHome, PcKey::GreyHome},
    {"Up", PcKey::PadUp, PcKey::GreyUp},
    {"PgUp", PcKey::PadPgUp, PcKey::GreyPgUp},
    {"Left", PcKey::PadLeft, PcKey::GreyLeft},
    {"Right", PcKey::PadRight, PcKey::GreyRight},
    {"End", PcKey::PadEnd, PcKey::GreyEnd},
    {"Down", PcKey::PadDown, PcKey::GreyDown},
    {"PgDn", PcKey::PadPgDn, PcKey::GreyPgDn},
    {"Ins", PcKey::PadIns, PcKey::GreyIns},
    {"Del", PcKey::PadDel, PcKey::GreyDel},
}};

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

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts keep bytes above 7Fh from reaching tolower as negative values, for which its
  // behaviour is undefined.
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
  // The size test must come first: with a text shorter than the suffix the subtraction would wrap
  // and substr would throw.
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
    // Tested after each digit, so that a long run of digits cannot overflow `whole`.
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
    // A point needs a digit after it, so "5." fails, while ".5" passes with no whole digits at
    // all.
    if (fractionDigits == 0) return false;
  }
  if (i != text.size() || wholeDigits + fractionDigits == 0) return false;
  // Scales the fraction to hundredths: in "1.5" the 5 becomes 50 and the total is 1000 + 500 =
  // 1500 ms, while "1.05" keeps its 5 and gives 1050.
  for (size_t d = fractionDigits; d < 2; ++d) fraction *= 10;
  const uint64_t total = whole * 1000 + fraction * 10;
  // The loop above lets a whole part of 3600 through, so "3600.01", 3600010 ms, has to be stopped
  // here.
  if (total > 3600u * 1000u) return false;
  *ms = static_cast<uint32_t>(total);
  return true;
}

// A decimal integer, with a leading "-" when `signedOk`, of at most 5 digits; false for anything
// else.
bool ParseSmallInteger(std::string_view text, bool signedOk, int32_t* value) {
  const bool negative = signedOk && !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // Five digits reach 99999 at most, which int32_t holds. A lone "-" is empty by now and fails
  // too.
  if (text.empty() || text.size() > 5) return false;
  int32_t result = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    result = result * 10 + (c - '0');
  }
  *value = negative ? -result : result;
  return true;
}

// "X,Y": a pixel of the picture.
bool ParsePixel(std::string_view text, PointerEvent* event) {
  // The first comma splits the text; a second one falls into the Y part and fails there as a
  // non-digit. X may already be stored when Y fails, so the event's contents count for nothing
  // after false.
  const size_t comma = text.find(',');
  return comma != std::string_view::npos &&
         ParseSmallInteger(text.substr(0, comma), false, &event->x) &&
         ParseSmallInteger(text.substr(comma + 1), false, &event->y);
}

// The pointer tokens: click:X,Y (the left button pressed at pixel X,Y of the picture),
// move:X,Y, wheel:N and ctrl-wheel:N (N notches, positive towards the user). False when the
// token is none of them; true with `error` set when it is one, malformed.
bool ParsePointerToken(std::string_view token, PointerEvent* event, std::string* error) {
  PointerEvent parsed;
  if (StartsWithNoCase(token, "click:") || StartsWithNoCase(token, "move:")) {
    const bool click = StartsWithNoCase(token, "click:");
    parsed.kind = click ? PointerEvent::Kind::Press : PointerEvent::Kind::Move;
    parsed.button = click ? PointerEvent::Button::Left : PointerEvent::Button::None;
    if (!ParsePixel(token.substr(click ? 6 : 5), &parsed))
      *error = "zirore: --keys: a pointer position is X,Y in pixels of the picture: " +
               std::string(token);
  } else if (StartsWithNoCase(token, "wheel:") || StartsWithNoCase(token, "ctrl-wheel:")) {
    parsed.ctrl = StartsWithNoCase(token, "ctrl-");
    parsed.kind = PointerEvent::Kind::Wheel;
    // A wheel token names no pixel, so the event is marked as having no position.
    parsed.located = false;
    // 11 and 6 are the lengths of "ctrl-wheel:" and "wheel:". "wheel:-2" gives -2 steps;
    // "wheel:-0" parses as 0 and is refused.
    if (!ParseSmallInteger(token.substr(parsed.ctrl ? 11 : 6), true, &parsed.wheelSteps) ||
        parsed.wheelSteps == 0)
      *error =
          "zirore: --keys: the wheel turns a number of notches other than 0: " + std::string(token);
  } else {
    return false;
  }
  *event = parsed;
  // A malformed token also ends in true, so that the caller reports its own message instead of
  // trying the token as a key name.
  return true;
}

}  // namespace

// Goes by way of the stroke that types the character: '!' becomes the 1 key with Shift, which
// translates to '!' with scan code 02h.
bool BiosKeyForCharacter(char character, BiosKey* key) {
  KeyStroke stroke;
  return StrokeOfCharacter(character, &stroke) && TranslateKeyStroke(stroke, key);
}

bool BiosKeyForName(std::string_view name, BiosKey* key) {
  KeyStroke stroke;
  // Exactly one letter may follow "Ctrl-". It is lowered to match the layout's unshifted
  // characters, so Ctrl-C and ctrl-c both give character 03h.
  if (name.size() == 6 && StartsWithNoCase(name, "Ctrl-") &&
      std::isalpha(static_cast<unsigned char>(name[5]))) {
    stroke.key = PcKey::Character;
    stroke.base = static_cast<char>(std::tolower(static_cast<unsigned char>(name[5])));
    stroke.ctrl = true;
    return TranslateKeyStroke(stroke, key);
  }
  // The prefix comes off before the other spellings are looked up, so that "GreyPageUp" becomes
  // "PgUp" and then takes that row's grey key.
  const bool grey = StartsWithNoCase(name, "Grey");
  std::string_view base = grey ? name.substr(4) : name;
  for (const auto& [other, canonical] : kOtherNames)
    if (EqualNoCase(base, other)) base = canonical;
  for (const NamedKey& named : kNamedKeys) {
    if (!EqualNoCase(base, named.name)) continue;
    if (grey && named.greyKey == PcKey::None) return false;
    stroke.key = grey ? named.greyKey : named.key;
    // PcKey::Character does not say which character is meant; Space is the one name in the table
    // that uses it.
    if (stroke.key == PcKey::Character) stroke.base = ' ';
    return TranslateKeyStroke(stroke, key);
  }
  return false;
}

bool ParseKeyScript(std::string_view script, std::vector<KeyScriptItem>* items,
                    std::string* error) {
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
    // This comes before the names, so a lone "5" types that digit.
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
      // Each character becomes an item of its own: "text:ab" adds two keys, just as "a b" does.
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
      // More than four characters means that something stands before the extension; "@snap=.png"
      // is refused.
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
    } else if (std::string pointerError; ParsePointerToken(token, &item.pointer, &pointerError)) {
      // True from ParsePointerToken tells that the token has a pointer form, not that it is well
      // formed; an empty message is what marks success.
      if (!pointerError.empty()) {
        *error = pointerError;
        return false;
      }
      item.kind = KeyScriptItem::Kind::Pointer;
      parsed.push_back(item);
    } else if (BiosKeyForName(token, &item.key)) {
      parsed.push_back(item);
    } else {
      *error = "zirore: --keys: unknown key: " + std::string(token);
      return false;
    }
  }
  // Appending after the loop keeps `items` unchanged when a late token fails.
  items->insert(items->end(), parsed.begin(), parsed.end());
  return true;
}
