#pragma once

// Reads the text the program draws onto its graphics screen back out of a snap.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/png_reader.h"

// The text of `count` 8 x 8 glyphs drawn in the maximum colour of a 16-colour mode from pixel
// (x, y) of a snap, '\x01' for a cell that holds no printable ASCII glyph.
std::string ReadGlyphs(const RgbImage& snap, int x, int y, size_t count);

// The answer box's text for a cluster query answer of `length` characters on a 640 x 480
// screen (centred on the screen).
std::string AnswerOnScreen(const RgbImage& snap, size_t length);
// The answer of each snap, as long as the answer wanted after it.
std::vector<std::string> AnswersOnScreen(const std::vector<RgbImage>& snaps,
                                         const std::vector<std::string>& wanted);

// The lines of a text snap (the 25 lines of a .txt snap), without their line ends.
std::vector<std::string> ReadTextSnap(const std::string& path);
// The number at the start of the first line that holds `label` after it ("  2880 clusters
// used"), -1 when none.
int64_t FigureBefore(const std::vector<std::string>& lines, const std::string& label);
