#include "pc/font.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int Ink(const auto& glyph) {
  int count = 0;
  for (uint8_t row : glyph) count += __builtin_popcount(row);
  return count;
}

TEST(Font, FullBlockIsSolidAndBlanksAreEmpty) {
  for (uint8_t row : kFont8x8[219]) EXPECT_EQ(row, 0xFF);
  for (uint8_t row : kFont8x16[219]) EXPECT_EQ(row, 0xFF);
  for (int blank : {0x00, 0x20, 0xFF}) {
    EXPECT_EQ(Ink(kFont8x8[blank]), 0) << int(blank);
    EXPECT_EQ(Ink(kFont8x16[blank]), 0) << int(blank);
  }
}

// Every glyph but the blanks has ink, and the two sizes do not swap characters: the upper half
// block covers the top rows only, the lower half block the bottom rows only.
TEST(Font, GlyphsAreThoseOfTheirCharacters) {
  for (int c = 1; c < 255; ++c) {
    if (c == 0x20) continue;
    EXPECT_GT(Ink(kFont8x8[c]), 0) << c;
    EXPECT_GT(Ink(kFont8x16[c]), 0) << c;
  }
  EXPECT_EQ(kFont8x8[223][0], 0xFF);  // upper half block
  EXPECT_EQ(kFont8x8[223][7], 0x00);
  EXPECT_EQ(kFont8x8[220][0], 0x00);  // lower half block
  EXPECT_EQ(kFont8x8[220][7], 0xFF);
  EXPECT_EQ(kFont8x16[223][0], 0xFF);
  EXPECT_EQ(kFont8x16[223][15], 0x00);
  EXPECT_EQ(kFont8x16[221][5], 0xF0);  // left half block
  EXPECT_EQ(kFont8x16[222][5], 0x0F);  // right half block
  // Box drawing: a vertical line reaches the top and bottom rows.
  EXPECT_NE(kFont8x8[179][0], 0);
  EXPECT_NE(kFont8x8[179][7], 0);
  EXPECT_NE(kFont8x16[179][0], 0);
  EXPECT_NE(kFont8x16[179][15], 0);
  // 'A' and 'a' differ, '.' is a small mark low in the cell.
  EXPECT_NE(kFont8x8['A'], kFont8x8['a']);
  EXPECT_LT(Ink(kFont8x8['.']), 8);
  EXPECT_EQ(kFont8x8['.'][0], 0);
}

}  // namespace
