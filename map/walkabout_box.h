#pragma once

#include <cstdint>
#include <optional>

struct MapView;
class Graphics;

// Toggles the walkabout box: the one-pixel outline just outside the block at (boxX, boxY),
// drawn by XOR in the maximum colour, so that a second call at the same place restores the
// pixels exactly and the block itself is never touched. Sides off the screen are clipped.
// Leaves the write mode at XOR and the line style solid.
void DrawBox(Graphics& g, const MapView& view);

// A place of the walkabout box: the top-left pixel of a block of the grid.
struct BoxPlace {
  uint16_t boxX = 0;
  uint16_t boxY = 0;

  friend bool operator==(const BoxPlace&, const BoxPlace&) = default;
};

// The box's place on the block of the grid as DrawMap last laid it (columns x rows blocks of
// blockWidth x blockHeight pixels from (0, 0)) that holds pixel (x, y); none outside the grid
// (the position indicator, the border below the last row, off the picture). Places after the
// last cluster on the last screen are in the grid, as the arrow keys reach them.
std::optional<BoxPlace> BoxPlaceAt(const MapView& view, int64_t x, int64_t y);
