#include "fs/text_utils.h"

#include <algorithm>

namespace {

constexpr size_t kMaxDirPart = 67;
constexpr size_t kMaxNamePart = 8;
constexpr size_t kMaxExtPart = 4;
constexpr size_t kFcbNameLength = 8;
constexpr size_t kFcbExtLength = 3;
constexpr size_t kFcbTextLength = kFcbNameLength + 1 + kFcbExtLength;

uint8_t UpperCase(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}
uint8_t LowerCase(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

// The characters that DOS's name parser skips once before a name when told to skip leading
// separators.
bool IsSeparator(uint8_t c) {
  return std::string_view(":.;,=+").find(static_cast<char>(c)) != std::string_view::npos;
}

// The characters at which DOS's name parser ends a field: the separators, the other
// punctuation that a file name cannot hold, blanks and every control character.
bool IsTerminator(uint8_t c) {
  if (c <= ' ') return true;
  return std::string_view(".\"/\\[]<>|:;,=+").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsBlankOrTab(uint8_t c) {
  return c == ' ' || c == '\t';
}

// Reads one field of the name from `pos` into `field` (already blank): letters upper-cased,
// "*" filling the rest with "?", characters past the field's end consumed and dropped.
// Returns the position of the character that ended the field.
size_t ParseField(std::string_view text, size_t pos, std::string& field) {
  size_t filled = 0;
  while (pos < text.size() && !IsTerminator(static_cast<uint8_t>(text[pos]))) {
    uint8_t c = UpperCase(static_cast<uint8_t>(text[pos]));
    ++pos;
    if (filled == field.size()) continue;
    if (c == '*') {
      while (filled < field.size()) field[filled++] = '?';
    } else {
      field[filled++] = static_cast<char>(c);
    }
  }
  return pos;
}

// Where the directory part of `path` ends: just after its last "\" or ":", 0 if none.
size_t DirPartEnd(std::string_view path) {
  size_t last = path.find_last_of("\\:");
  return last == std::string_view::npos ? 0 : last + 1;
}

// Where the name part ends: at the first "." after the directory part, or at the end.
size_t NamePartEnd(std::string_view path, size_t dirEnd) {
  size_t dot = path.find('.', dirEnd);
  return dot == std::string_view::npos ? path.size() : dot;
}

}  // namespace

std::string CutTo(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

bool IsDriveSpec(std::string_view text) {
  if (text.size() != 2) return false;
  uint8_t letter = UpperCase(static_cast<uint8_t>(text[0]));
  return letter >= 'A' && letter <= 'Z' && text[1] == ':';
}

std::string DirPart(std::string_view path) {
  path = path.substr(0, std::min(path.size(), kMaxPath));
  return CutTo(path.substr(0, DirPartEnd(path)), kMaxDirPart);
}

std::string NamePart(std::string_view path) {
  path = path.substr(0, std::min(path.size(), kMaxPath));
  size_t dirEnd = DirPartEnd(path);
  size_t nameEnd = NamePartEnd(path, dirEnd);
  return CutTo(path.substr(dirEnd, nameEnd - dirEnd), kMaxNamePart);
}

std::string ExtPart(std::string_view path) {
  path = path.substr(0, std::min(path.size(), kMaxPath));
  size_t nameEnd = NamePartEnd(path, DirPartEnd(path));
  return CutTo(path.substr(nameEnd), kMaxExtPart);
}

void ExpandFcbName(std::string& name) {
  std::string text = name;
  text.append(kFcbTextLength, ' ');
  text.resize(kFcbTextLength);
  std::string_view view = text;

  // Told to skip leading separators, DOS passes blanks and tabs, then one separator, then
  // blanks and tabs again. The text is blank-filled, so a parse never runs past its end.
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < view.size() && IsBlankOrTab(static_cast<uint8_t>(view[pos]))) ++pos;
  };
  skipBlanks();
  if (pos < view.size() && IsSeparator(static_cast<uint8_t>(view[pos]))) ++pos;
  skipBlanks();

  // A drive letter and colon may lead; the 8.3 form has no place for the drive.
  if (pos + 1 < view.size() && !IsTerminator(static_cast<uint8_t>(view[pos])) &&
      view[pos + 1] == ':') {
    pos += 2;
  }

  std::string nameField(kFcbNameLength, ' ');
  std::string extField(kFcbExtLength, ' ');
  pos = ParseField(view, pos, nameField);
  if (pos < view.size() && view[pos] == '.') ParseField(view, pos + 1, extField);
  name = nameField + "." + extField;
}

bool MatchFileName(std::string_view pattern, std::string_view name) {
  std::string fcbPattern = CutTo(pattern, kFcbTextLength);
  std::string fcbName = CutTo(name, kFcbTextLength);
  // A full 12 characters without "*" is taken to be in 8.3 form already.
  if (fcbPattern.size() < kFcbTextLength || fcbPattern.find('*') != std::string::npos) {
    ExpandFcbName(fcbPattern);
  } else {
    fcbPattern = UpperCaseStr(fcbPattern);
  }
  if (fcbName.size() < kFcbTextLength) {
    ExpandFcbName(fcbName);
  } else {
    fcbName = UpperCaseStr(fcbName);
  }
  for (size_t i = 0; i < kFcbTextLength; ++i) {
    if (fcbPattern[i] == '?') fcbName[i] = '?';
  }
  return fcbPattern == fcbName;
}

std::string HexStr(int32_t value, int16_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (digits <= 0) return {};
  size_t count = std::min(static_cast<size_t>(digits), kMaxText);
  std::string result(count, '0');
  // Unsigned shifts give the two's complement digits of a negative value instead of negative
  // remainders; a positive value gives the same digits as repeated division by 16.
  uint32_t rest = static_cast<uint32_t>(value);
  for (size_t i = count; i > 0 && rest != 0; --i) {
    result[i - 1] = kDigits[rest & 0xF];
    rest >>= 4;
  }
  return result;
}

std::string PadRight(std::string_view text, uint16_t width) {
  size_t limit = static_cast<size_t>(MinLong(width, static_cast<int32_t>(kMaxText)));
  std::string result = CutTo(text, limit);
  result.resize(limit, ' ');
  return result;
}

std::string LowerCaseStr(std::string_view text) {
  std::string result = CutTo(text, kMaxText);
  for (char& c : result) c = static_cast<char>(LowerCase(static_cast<uint8_t>(c)));
  return result;
}

std::string UpperCaseStr(std::string_view text) {
  std::string result = CutTo(text, kMaxText);
  for (char& c : result) c = static_cast<char>(UpperCase(static_cast<uint8_t>(c)));
  return result;
}

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return CutTo(text.substr(first, last - first + 1), kMaxText);
}

std::string SplitFirst(std::string& text, std::string_view delimiters) {
  size_t at = text.find_first_of(delimiters);
  if (at == std::string::npos) {
    std::string head = CutTo(text, kMaxText);
    text.clear();
    return head;
  }
  std::string head = CutTo(std::string_view(text).substr(0, at), kMaxText);
  text.erase(0, at + 1);
  return head;
}

std::string BytesToStr(std::span<const uint8_t> bytes, uint16_t count) {
  size_t taken = std::min({static_cast<size_t>(count), bytes.size(), kMaxText});
  return std::string(reinterpret_cast<const char*>(bytes.data()), taken);
}
