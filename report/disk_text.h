#pragma once

#include <string>
#include <string_view>

// Texts from the disk made fit for the two kinds of answer. Bytes of 8.3 names, labels and the
// OEM name are code page 437; long names arrive as UTF-8.

// For JSON: printable ASCII as it is, 80h-FFh and 7Fh as their CP437 characters, and the control
// bytes 00h-1Fh as the same code points, which the JSON writer escapes (\u0001), so that a
// reader gets back exactly what the disk holds.
std::string DiskTextForJson(std::string_view cp437);

// For a terminal, from code page 437: every byte as its CP437 glyph (no control characters).
std::string DiskTextForTerminal(std::string_view cp437);

// For a terminal, from UTF-8 (a long name, a path given on the command line): C0 controls and
// 7Fh as the CP437 glyphs of those bytes, C1 controls and bytes that are not UTF-8 as U+FFFD.
// No control character comes through.
std::string Utf8ForTerminal(std::string_view utf8);

// For XML 1.0 text and attributes, from UTF-8: Utf8ForTerminal's text, which has only
// characters XML allows but U+FFFE and U+FFFF, and those as U+FFFD.
std::string Utf8ForXml(std::string_view utf8);
