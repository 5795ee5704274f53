/*
 * Turns pixels back into text by matching 8 x 8 cells against kFont8x8. The answer helpers work
 * out only where the text starts and leave the matching to ReadGlyphs; text snaps are read as
 * plain lines instead.
 */
#include "tests/e2e/screen_text.h"

#include <fstream>
#include <regex>

#include "pc/font.h"
#include "tests/e2e/map_picture.h"

std::string ReadGlyphs(const RgbImage& snap, int x, int y, size_t count) {
  const uint32_t ink = PaletteRgb(16, 15);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const int cellX = x + 8 * static_cast<int>(i);
    char found = '\x01';
    for (unsigned ch = 32; ch < 127 && found == '\x01'; ++ch) {
      bool same = true;
      for (int r = 0; r < 8 && same; ++r) {
        for (int c = 0; c < 8 && same; ++c) {
          // The top bit of a font row is its leftmost pixel: c = 0 tests bit 7.
          const bool bit = ((kFont8x8[ch][static_cast<size_t>(r)] >> (7 - c)) & 1) != 0;
          const int px = cellX + c, py = y + r;
          // A pixel outside the snap counts as unlit, so At is never called out of range.
          const bool lit =
              px >= 0 && px < snap.width && py >= 0 && py < snap.height && snap.At(px, py) == ink;
          same = lit == bit;
        }
      }
      if (same) found = static_cast<char>(ch);
    }
    text.push_back(found);
  }
  return text;
}

std::string AnswerOnScreen(const RgbImage& snap, size_t length) {
  // Five characters start at x = 319 - 20 = 299, y = 239 - 4 = 235.
  return ReadGlyphs(snap, 639 / 2 - 4 * static_cast<int>(length), 479 / 2 - 4, length);
}

std::vector<std::string> ReadTextSnap(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int64_t FigureBefore(const std::vector<std::string>& lines, const std::string& label) {
  // The label goes in unescaped, as regex text.
  const std::regex number("^ *([0-9]+) " + label);
  std::smatch m;
  for (const std::string& line : lines)
    if (std::regex_search(line, m, number)) return std::stoll(m[1]);
  return -1;
}

std::vector<std::string> AnswersOnScreen(const std::vector<RgbImage>& snaps,
                                         const std::vector<std::string>& wanted) {
  std::vector<std::string> shown;
  // Missing snaps shorten the result, so it differs from wanted.
  for (size_t i = 0; i < wanted.size() && i < snaps.size(); ++i)
    shown.push_back(AnswerOnScreen(snaps[i], wanted[i].size()));
  return shown;
}
