#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The PC character set (code page 437) against Unicode. Control bytes map to the glyphs the PC
// shows for them (01h a smiling face, 1Bh a left arrow, 7Fh a house), so that a converted text
// never carries a control character; 00h shows as a blank.

// The Unicode code point that the glyph of `byte` stands for.
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is `codePoint`; false when code page 437 has no such glyph. Plain ASCII
// control characters are not glyphs and give false.
bool UnicodeToCp437(char32_t codePoint, uint8_t* byte);

// Appends the UTF-8 form of `codePoint` (a valid scalar value) to `out`.
void AppendUtf8(char32_t codePoint, std::string* out);

// Every byte of `bytes` as its glyph, in UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

// The characters of `utf8`; false when some byte is no part of a sound UTF-8 sequence.
bool DecodeUtf8(std::string_view utf8, std::u32string* out);

// The UTF-8 text `utf8` in code page 437: each character as its glyph's byte, '?' for one the
// code page has no glyph for and for every byte that is no part of a sound UTF-8 sequence.
std::string Utf8ToCp437(std::string_view utf8);

// Stands in a command-line text for a character code page 437 lacks, which no name can match:
// a file specification that holds it names nothing. No typed text holds it.
inline constexpr char kNoCp437Character = '\0';

// A file specification or directory from the command line in code page 437: sound UTF-8 each
// character as its byte (kNoCp437Character for one the code page lacks); anything else is taken
// as CP437 bytes already, as a script written for DOS passes them.
std::string CommandLineToCp437(std::string_view argument);
