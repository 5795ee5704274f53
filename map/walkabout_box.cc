#include "map/walkabout_box.h"

#include "map/map_view.h"
#include "pc/graphics.h"

void DrawBox(Graphics& g, const MapView& view) {
  g.SetLineStyle(kSolidLine, 0, kNormWidth);
  g.SetWriteMode(kXorPut);
  g.SetColor(g.GetMaxColor());
  const int left = view.boxX;
  const int top = view.boxY;
  g.Rectangle(left - 1, top - 1, left + view.blockWidth, top + view.blockHeight);
}
