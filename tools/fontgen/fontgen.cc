// Turns console fonts (PSF1 or PSF2, already decompressed) into a C++ array of the 256 glyphs of
// code page 437, for the program to carry its fonts built in.
//
//   fontgen OUTPUT.cc ARRAY_NAME HEIGHT FONT.psf [FONT.psf ...]
//
// Each glyph is looked up by its Unicode code point in the fonts' Unicode tables, first font
// first; a font without a table serves by position. Glyphs taller than HEIGHT keep their top
// rows (the extra row of a 9-row font only extends line drawing downwards), shorter ones are
// padded below.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs/cp437.h"

namespace {

// Each entry of glyphs holds height x bytesPerRow bytes, top row first, and glyphOf holds indexes
// into glyphs. An empty glyphOf marks a font that is used by position.
struct PsfFont {
  std::string path;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<std::vector<uint8_t>> glyphs;
  std::map<char32_t, size_t> glyphOf;  // first glyph that lists the code point
};

// Reads four bytes, lowest first; the caller must make sure that at + 3 is inside d. The casts
// come before the shifts because a byte would otherwise be promoted to a signed int, which
// shifting by 24 can overflow.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 sequence at d[*at]; false on a malformed one (then one byte is skipped).
bool NextUtf8(const std::vector<uint8_t>& d, size_t* at, char32_t* cp) {
  // The caller must pass a position inside d. The high bits of this first byte tell how many
  // continuation bytes follow.
  const uint8_t b = d[*at];
  int extra = 0;
  char32_t value = 0;
  if (b < 0x80) {
    value = b;
  } else if ((b & 0xE0) == 0xC0) {
    extra = 1;
    value = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2;
    value = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3;
    value = b & 0x07;
  } else {
    ++*at;
    return false;
  }
  // A sequence cut off by the end of the data moves the position to the end, which also stops the
  // caller's loop.
  if (*at + static_cast<size_t>(extra) >= d.size()) {
    *at = d.size();
    return false;
  }
  for (int i = 1; i <= extra; ++i) {
    const uint8_t c = d[*at + static_cast<size_t>(i)];
    // Only the first byte is skipped here, so a 0xFF that interrupts a sequence is still seen by
    // LoadPsf as the end of the glyph's entry.
    if ((c & 0xC0) != 0x80) {
      ++*at;
      return false;
    }
    // Each continuation byte adds six bits: E2 95 90 gives 2, then 2 x 64 + 21 = 149, then 149 x
    // 64 + 16 = 9552, which is U+2550.
    value = value << 6 | (c & 0x3F);
  }
  *at += static_cast<size_t>(extra) + 1;
  *cp = value;
  return true;
}

// Expects a freshly made font, since glyphs are appended and code points already mapped are kept.
// On false, error holds the message and the font may be partly filled.
bool LoadPsf(const std::string& path, PsfFont* font, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  font->path = path;
  size_t glyphCount = 0;
  size_t glyphBytes = 0;
  size_t offset = 0;
  bool hasTable = false;
  bool psf2 = false;
  // PSF1 has a four-byte header and a fixed width of 8, so a glyph takes as many bytes as it has
  // rows.
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    const uint8_t mode = d[2];
    glyphCount = (mode & 1) ? 512 : 256;
    font->height = d[3];
    font->width = 8;
    glyphBytes = font->height;
    offset = 4;
    hasTable = (mode & 6) != 0;
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572u) {
    // The glyphs start where the header says it ends, so a header longer than 32 bytes is stepped
    // over.
    offset = Le32(d, 8);
    hasTable = (Le32(d, 12) & 1) != 0;
    glyphCount = Le32(d, 16);
    glyphBytes = Le32(d, 20);
    font->height = static_cast<int>(Le32(d, 24));
    font->width = static_cast<int>(Le32(d, 28));
    psf2 = true;
  } else {
    *error = path + ": not a PSF font";
    return false;
  }
  // Rows are padded to whole bytes: a width of 8 takes one byte, a width of 9 takes two.
  font->bytesPerRow = (font->width + 7) / 8;
  // The loop below slices the glyphs without further checks, so their data must fit in the file:
  // 256 PSF1 glyphs of 16 rows need 4 + 4,096 bytes.
  if (font->height <= 0 || font->width <= 0 ||
      glyphBytes != static_cast<size_t>(font->bytesPerRow * font->height) ||
      offset + glyphCount * glyphBytes > d.size()) {
    *error = path + ": damaged PSF header";
    return false;
  }
  for (size_t g = 0; g < glyphCount; ++g) {
    const auto first = d.begin() + static_cast<std::ptrdiff_t>(offset + g * glyphBytes);
    font->glyphs.emplace_back(first, first + static_cast<std::ptrdiff_t>(glyphBytes));
  }
  if (!hasTable) return true;
  size_t at = offset + glyphCount * glyphBytes;
  size_t glyph = 0;
  bool inSequence = false;
  // The table has one entry per glyph, in glyph order, each closed by a terminator. If the data
  // ends early, the remaining glyphs get no code point and the font still loads.
  while (glyph < glyphCount && at < d.size()) {
    if (psf2) {
      // Neither 0xFF nor 0xFE can occur in UTF-8, so both are tested before decoding.
      if (d[at] == 0xFF) {
        ++glyph;
        ++at;
        inSequence = false;
      } else if (d[at] == 0xFE) {
        ++at;
        inSequence = true;
      } else {
        char32_t cp = 0;
        // NextUtf8 must come first in the condition, as it moves the position on even when the
        // code point is ignored. Those after a sequence mark are combinations, not characters the
        // glyph shows alone.
        if (NextUtf8(d, &at, &cp) && !inSequence) font->glyphOf.emplace(cp, glyph);
      }
    } else {
      // PSF1 tables consist of 16-bit units, low byte first; a single byte left over ends the
      // reading.
      if (at + 1 >= d.size()) break;
      const uint16_t v = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
      at += 2;
      if (v == 0xFFFF) {
        ++glyph;
        inSequence = false;
      } else if (v == 0xFFFE) {
        inSequence = true;
      } else if (!inSequence) {
        font->glyphOf.emplace(v, glyph);
      }
    }
  }
  return true;
}

// Takes the first byte of each row, so only the leftmost eight columns of a wider font are kept.
// With height 16, a 14-row glyph gets two zero rows below.
std::vector<uint8_t> Rows(const PsfFont& font, size_t glyph, int height) {
  std::vector<uint8_t> rows(static_cast<size_t>(height), 0);
  for (int r = 0; r < height && r < font.height; ++r)
    rows[static_cast<size_t>(r)] = font.glyphs[glyph][static_cast<size_t>(r * font.bytesPerRow)];
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: fontgen OUTPUT.cc ARRAY_NAME HEIGHT FONT.psf [FONT.psf ...]\n";
    return 2;
  }
  const std::string outputPath = argv[1];
  const std::string arrayName = argv[2];
  const int height = std::atoi(argv[3]);
  // atoi gives 0 for text that is not a number, so that is refused here too. The height also
  // becomes part of the type name in the output.
  if (height != 8 && height != 16) {
    std::cerr << "fontgen: height must be 8 or 16\n";
    return 2;
  }
  std::vector<PsfFont> fonts;
  // The order of the arguments is the order of preference below. One font that fails to load ends
  // the run before the output file is touched.
  for (int i = 4; i < argc; ++i) {
    PsfFont font;
    std::string error;
    if (!LoadPsf(argv[i], &font, &error)) {
      std::cerr << "fontgen: " << error << "\n";
      return 1;
    }
    fonts.push_back(std::move(font));
  }

  std::ostringstream out;
  out << "// Made at build time by tools/fontgen from:";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  for (const PsfFont& font : fonts) out << " " << font.path.substr(font.path.rfind('/') + 1);
  out << ".\n#include \"pc/font.h\"\n\n";
  out << "const std::array<Glyph8x" << height << ", 256> " << arrayName << " = {{\n";
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(c));
    std::vector<uint8_t> rows;
    for (const PsfFont& font : fonts) {
      auto found = font.glyphOf.find(cp);
      if (found != font.glyphOf.end()) {
        rows = Rows(font, found->second, height);
        break;
      }
    }
    // Fonts used by position get their turn only after every table has been searched, even if they
    // were named first. Rows returns height bytes, so empty rows mean that nothing was found.
    if (rows.empty()) {
      for (const PsfFont& font : fonts) {
        if (font.glyphOf.empty() && static_cast<size_t>(c) < font.glyphs.size()) {
          rows = Rows(font, static_cast<size_t>(c), height);
          break;
        }
      }
    }
    // A missing glyph is only a warning: the array must still have 256 entries, and the exit code
    // does not change.
    if (rows.empty()) {
      std::cerr << "fontgen: no glyph for character " << c << ", left blank\n";
      rows.assign(static_cast<size_t>(height), 0);
    }
    out << "    {{";
    for (int r = 0; r < height; ++r) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", rows[static_cast<size_t>(r)]);
      out << (r ? ", " : "") << hex;
    }
    out << "}},  // " << c << "\n";
  }
  out << "}};\n";

  // Rewrite only on a change, so that the build does not recompile for nothing.
  std::ifstream old(outputPath, std::ios::binary);
  // A file that does not exist reads as empty, which differs from the new text and so leads to
  // writing it. Both streams are binary, so the comparison is byte for byte.
  std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (previous == out.str()) return 0;
  std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "fontgen: cannot write " << outputPath << "\n";
    return 1;
  }
  return 0;
}
