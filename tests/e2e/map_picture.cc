/*
 * Works out which colour number each pixel of a map screen should have and holds a program's snap
 * against that. CompareMapPicture checks the size, has Render lay down blocks, position indicator
 * and box in that order, then compares pixel by pixel through PaletteRgb. Indicator pixels marked
 * kDotted have no single right colour, so a second pass judges them row by row. ComparePictures
 * needs no scene and sets two snaps side by side. Both return an empty string for a match.
 */
#include "tests/e2e/map_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kPalette16[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                     0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                     0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A pixel of the indicator's dotted part: black or the maximum colour.
constexpr int kDotted = -1;

std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

struct Expected {
  int width = 0;
  int height = 0;
  std::vector<int> index;        // colour number, or kDotted
  std::vector<int64_t> cluster;  // cluster drawn at the pixel, -1 for none
  int solidTop = 0;              // indicator rows drawn solid, inclusive
  int solidBottom = 0;

  int& At(int x, int y) { return index[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Needs at least two states in the scene, since the indicator divides by the last cluster number,
// and a block width of at most width - 4, or there would be no column.
Expected Render(const MapScene& s) {
  Expected e;
  e.width = s.width;
  e.height = s.height;
  e.index.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
  e.cluster.assign(e.index.size(), -1);
  const int maxColor = s.MaxColor();
  const int columns = s.Columns();
  const int rows = s.Rows();
  const uint32_t first = s.DrawnFirst();
  const uint32_t last = s.LastCluster();

  for (uint32_t n = first; n <= last; ++n) {
    // With 9 x 9 blocks on 640 x 480 there are 636 / 9 = 70 columns, so offset 75 falls in row 1,
    // column 5, at pixel (45, 9).
    const uint32_t offset = n - first;
    const int row = static_cast<int>(offset / static_cast<uint32_t>(columns));
    if (row >= rows) break;
    const int x0 = static_cast<int>(offset % static_cast<uint32_t>(columns)) * s.blockWidth;
    const int y0 = row * s.blockHeight;
    const auto state = static_cast<size_t>(s.states[n]);
    const bool thin = s.blockWidth == 1 || s.blockHeight == 1;
    for (int y = y0; y < y0 + s.blockHeight; ++y) {
      for (int x = x0; x < x0 + s.blockWidth; ++x) {
        int k;
        if (!s.monochrome) {
          k = kMapStateColors[state];
        } else if (thin) {
          const bool dark = s.states[n] == MapState::Free || s.states[n] == MapState::NotShown;
          k = dark ? 0 : maxColor;
        } else {
          // The library lays its fill patterns on the screen's own 8 x 8 grid.
          const uint8_t bits = kMapStatePatterns[state][y & 7];
          // x = 9 gives a shift of 6, the second bit from the left, so a 9 x 9 block in column 1
          // starts inside the pattern, not at its edge.
          k = (bits >> (7 - (x & 7))) & 1 ? maxColor : 0;
        }
        e.At(x, y) = k;
        e.cluster[static_cast<size_t>(y) * static_cast<size_t>(s.width) + x] = n;
      }
    }
  }

  const int maxX = s.width - 1;
  const int maxY = s.height - 1;
  // One past the last block on the screen, unless the volume ends sooner; the 64-bit sum cannot
  // wrap.
  const uint64_t shownEnd =
      std::min<uint64_t>(last, uint64_t{first} + uint64_t(columns) * uint64_t(rows));
  // Cluster numbers scaled to rows: first 3710 of last 7420 at height 480 gives row 240.
  // solidBottom can come out as 480, one below the screen, which just lights the strip to its end.
  e.solidTop = static_cast<int>(std::round(double(first) / double(last) * (maxY + 1)));
  e.solidBottom = static_cast<int>(std::round(double(shownEnd) / double(last) * (maxY + 1)));
  for (int y = 0; y <= maxY; ++y)
    for (int x = maxX - 3; x <= maxX; ++x)
      e.At(x, y) = (y >= e.solidTop && y <= e.solidBottom) ? maxColor : kDotted;

  // The outline lies one pixel outside the block, so at (0, 0) its left and top edges are clipped
  // away. It comes after the indicator because it inverts those pixels too.
  if (s.box) {
    const int left = s.boxX - 1, top = s.boxY - 1;
    const int right = s.boxX + s.blockWidth, bottom = s.boxY + s.blockHeight;
    for (int y = std::max(top, 0); y <= std::min(bottom, maxY); ++y) {
      for (int x = std::max(left, 0); x <= std::min(right, maxX); ++x) {
        const bool edge = x == left || x == right || y == top || y == bottom;
        // Colour 10 becomes 10 ^ 15 = 5. A kDotted pixel keeps its mark, as the XOR would only
        // swap its two allowed colours.
        if (edge && e.At(x, y) != kDotted) e.At(x, y) ^= maxColor;
      }
    }
  }
  return e;
}

}  // namespace

uint32_t PaletteRgb(int colors, int colorNumber) {
  // Number 1 is white here but blue in the 16-colour table.
  if (colors == 2) return colorNumber ? 0xFFFFFF : 0x000000;
  return kPalette16[colorNumber & 15];
}

std::string CompareMapPicture(const RgbImage& snap, const MapScene& scene) {
  if (snap.width != scene.width || snap.height != scene.height)
    return "snap is " + std::to_string(snap.width) + "x" + std::to_string(snap.height) +
           ", the mode " + std::to_string(scene.width) + "x" + std::to_string(scene.height);
  const Expected e = Render(scene);
  const uint32_t black = PaletteRgb(scene.colors, 0);
  const uint32_t max = PaletteRgb(scene.colors, scene.MaxColor());
  std::string report;
  size_t differing = 0;
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(e.width) + x;
      const uint32_t got = snap.pixels[i];
      const int want = e.index[i];
      const bool ok =
          want == kDotted ? (got == black || got == max) : got == PaletteRgb(scene.colors, want);
      if (ok) continue;
      // The count goes on past five; only the report stops.
      if (++differing <= 5) {
        report += "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        if (e.cluster[i] >= 0) report += " of cluster " + std::to_string(e.cluster[i]);
        report += ": want " +
                  (want == kDotted ? std::string("a dot or black")
                                   : Hex(PaletteRgb(scene.colors, want))) +
                  ", got " + Hex(got) + "\n";
      }
    }
  }
  // The dotted part: no row of the strip all lit, and dots somewhere in any stretch of 8 rows.
  const int maxX = e.width - 1;
  int dottedRows = 0;
  bool anyDot = false;
  for (int y = 0; y < e.height; ++y) {
    if (y >= e.solidTop && y <= e.solidBottom) continue;
    ++dottedRows;
    int lit = 0;
    // Counts the three right columns of the strip; the fourth is looked at only to tell whether
    // the whole row is lit.
    for (int x = maxX - 2; x <= maxX; ++x) lit += snap.At(x, y) == max;
    anyDot = anyDot || lit > 0;
    if (lit == 3 && snap.At(maxX - 3, y) == max && ++differing <= 5)
      report += "indicator row " + std::to_string(y) + " is solid, want dotted\n";
  }
  // Rows above and below the solid part are counted together; with fewer than 8 a lack of dots is
  // let pass.
  if (dottedRows >= 8 && !anyDot) {
    ++differing;
    report += "indicator's dotted part shows no dots\n";
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " pixels differ; first:\n" + report;
}

std::string ComparePictures(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  size_t differing = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      if (differing++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + "): " + Hex(a.At(x, y)) +
                " vs " + Hex(b.At(x, y));
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ, first at " + first;
}
