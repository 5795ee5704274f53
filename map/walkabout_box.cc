/*
 * Outlines a block of the map's grid and finds the block under a pixel, both from the sizes held
 * in the view.
 */
#include "map/walkabout_box.h"

#include "map/map_view.h"
#include "pc/graphics.h"

void DrawBox(Graphics& g, const MapView& view) {
  g.SetLineStyle(kSolidLine, 0, kNormWidth);
  g.SetWriteMode(kXorPut);
  g.SetColor(g.GetMaxColor());
  const int left = view.boxX;
  const int top = view.boxY;
  // A block 4 pixels wide at x = 8 covers 8 to 11; its sides fall on 7 and 12.
  g.Rectangle(left - 1, top - 1, left + view.blockWidth, top + view.blockHeight);
}

std::optional<BoxPlace> BoxPlaceAt(const MapView& view, int64_t x, int64_t y) {
  // Negative pixels are refused before the division, since -1 / 4 truncates to 0, a valid column.
  if (view.blockWidth < 1 || view.blockHeight < 1 || x < 0 || y < 0) return std::nullopt;
  const int64_t column = x / view.blockWidth;
  const int64_t row = y / view.blockHeight;
  if (column >= view.columns || row >= view.rows) return std::nullopt;
  return BoxPlace{static_cast<uint16_t>(column * view.blockWidth),
                  static_cast<uint16_t>(row * view.blockHeight)};
}
