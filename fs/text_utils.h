#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Texts are byte strings in the PC code page (CP437), no terminating zero, at most kMaxText
// characters. A stored text has a declared maximum at which assignment cuts it: kMaxName for an
// entry name, kMaxPath for a path or a file specification. Every routine here that returns a
// string cuts it at kMaxText unless a smaller maximum is named. Case changes touch only the
// letters A to Z and a to z. None of these routines keeps state or fails.

inline constexpr size_t kMaxText = 255;
inline constexpr size_t kMaxName = 12;
inline constexpr size_t kMaxPath = 79;

// The first `max` characters of `text`: what a stored text of that maximum holds after the
// assignment `stored := text`. Use it wherever a value is kept in a bounded field.
std::string CutTo(std::string_view text, size_t max);

// True for exactly two characters, a letter (either case) and ":": 'd:' but not 'd:\'.
bool IsDriveSpec(std::string_view text);

// The three pieces of a path (first cut to kMaxPath): the directory part up to and including
// the last "\" or ":" (at most 67 characters), the name part up to the first "." after it (at
// most 8) and the rest from that "." (at most 4).
std::string DirPart(std::string_view path);
std::string NamePart(std::string_view path);
std::string ExtPart(std::string_view path);

// Turns a file name or pattern without a path into the 12-character 8.3 form
// "NNNNNNNN.EEE" in place, parsing its first 12 characters as DOS fills a file control block:
// fields blank-filled, letters upper case, "*" filling the rest of its field with "?".
void ExpandFcbName(std::string& name);

// The DOS 8.3 comparison of `name` with `pattern`: "?" matches any character or a missing one,
// "*" ends its own field only, case does not matter.
bool MatchFileName(std::string_view pattern, std::string_view name);

// Exactly `digits` hexadecimal digits (upper case) of `value`, high digits "0"; empty for
// `digits` <= 0. A negative value is taken as its 32-bit two's complement.
std::string HexStr(int32_t value, int16_t digits);

// `text` cut or filled with blanks at the right to `width` (at most kMaxText) characters.
std::string PadRight(std::string_view text, uint16_t width);

std::string LowerCaseStr(std::string_view text);
std::string UpperCaseStr(std::string_view text);

// `text` without the blanks (20h only) at its start and end.
std::string TrimBlanks(std::string_view text);

// Splits `text` at the first character that is in `delimiters`: returns what stands before it
// and leaves in `text` what follows it, dropping the delimiter. With no delimiter in `text` the
// whole of it is returned and `text` becomes empty.
std::string SplitFirst(std::string& text, std::string_view delimiters);

// The first `count` bytes of `bytes` as they are, zero bytes included (never more than the span
// holds).
std::string BytesToStr(std::span<const uint8_t> bytes, uint16_t count);

constexpr int32_t MaxLong(int32_t a, int32_t b) {
  return a > b ? a : b;
}
constexpr int32_t MinLong(int32_t a, int32_t b) {
  return a < b ? a : b;
}
