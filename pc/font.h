#pragma once

#include <array>
#include <cstdint>

// The built-in PC fonts, 256 glyphs in code page 437 order, one byte per pixel row with the
// leftmost pixel in the high bit. They are made at build time from the console fonts of the
// build machine, so that no font file is read at run time.
using Glyph8x8 = std::array<uint8_t, 8>;
using Glyph8x16 = std::array<uint8_t, 16>;

// Graphics text and characters drawn onto the graphics screen.
extern const std::array<Glyph8x8, 256> kFont8x8;
// The text screen.
extern const std::array<Glyph8x16, 256> kFont8x16;
