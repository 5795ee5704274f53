#include "tests/e2e/screen_text.h"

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
          const bool bit = ((kFont8x8[ch][static_cast<size_t>(r)] >> (7 - c)) & 1) != 0;
          const int px = cellX + c, py = y + r;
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
  return ReadGlyphs(snap, 639 / 2 - 4 * static_cast<int>(length), 479 / 2 - 4, length);
}
