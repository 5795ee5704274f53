#pragma once

// What the map screen must show, worked out from the drawing rules alone, and its comparison
// with a snap that the program wrote.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/png_reader.h"

// Cluster states as the map knows them.
enum class MapState : uint8_t { Free, Reserved, Bad, LastInFile, Used, NotShown };

// The colour number of each state in colour mode.
inline constexpr uint8_t kMapStateColors[6] = {10, 14, 4, 3, 1, 8};
// The 8 x 8 fill pattern of each state in monochrome, top row first, high bit leftmost.
inline constexpr uint8_t kMapStatePatterns[6][8] = {
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},  // horizontal lines
    {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},  // crosshatch
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // checkered
    {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},  // vertical lines
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
};

// The RGB of a colour number in a mode with `colors` colours (16, or 2: black and white).
uint32_t PaletteRgb(int colors, int colorNumber);

// One view of the map: the mode, the drive's cluster states as drawn (NotShown for a cleared
// shown bit), the block size, the view's first cluster and the walkabout box.
struct MapScene {
  int width = 640;
  int height = 480;
  int colors = 16;
  std::span<const MapState> states;  // cluster 0 to the last cluster
  bool monochrome = false;
  int blockWidth = 1;
  int blockHeight = 1;
  uint32_t firstCluster = 0;  // as the view holds it; drawing lowers it to a row start
  int boxX = 0;               // pixel position of the boxed block
  int boxY = 0;
  bool box = true;

  int MaxColor() const { return colors - 1; }
  int Columns() const { return (width - 4) / blockWidth; }
  int Rows() const { return height / blockHeight; }
  uint32_t LastCluster() const { return static_cast<uint32_t>(states.size()) - 1; }
  uint32_t DrawnFirst() const { return firstCluster - firstCluster % Columns(); }
};

// "" when the snap shows exactly the scene: every block, the background after the last block,
// the solid part of the position indicator, and the box XORed over it all; the indicator's
// dotted part must be dotted (dots in the maximum colour on black, no solid row). Otherwise a
// description of the first differences.
std::string CompareMapPicture(const RgbImage& snap, const MapScene& scene);

// "" when two snaps are equal pixel for pixel, else where they first differ.
std::string ComparePictures(const RgbImage& a, const RgbImage& b);
