/*
 * Does the arithmetic for the map's block size, scrolling and selection box. Both scrolling
 * functions turn clusters into block numbers, move in those, and store the first cluster of the
 * resulting block. They change only firstCluster, and the box functions only the box, so redrawing
 * is left to the caller.
 */
#include "shell/view_navigation.h"

#include <algorithm>
#include <cmath>

#include "fs/text_utils.h"

int16_t StartBlockSize(int32_t maxX, int32_t maxY, uint32_t lastCluster) {
  // A table without clusters cannot be covered; the largest blocks show what little there is.
  if (lastCluster == 0) return 9;
  const double area = static_cast<double>(maxX - 3) * static_cast<double>(maxY + 1);
  const double size = std::sqrt(std::max(area, 0.0) / static_cast<double>(lastCluster));
  // For maxX 639, maxY 479 and 5000 clusters, 636 * 480 / 5000 is about 61, whose root 7.8 rounds
  // to 8.
  return static_cast<int16_t>(MinLong(9, MaxLong(1, static_cast<int32_t>(std::lround(size)))));
}

bool ScrollView(MapView& view, uint8_t scanCode, uint32_t lastCluster) {
  // In blocks: block b stands for clusters b k to b k + k - 1; with k = 1 a block is a cluster.
  const int64_t k = view.clustersPerBlock > 0 ? view.clustersPerBlock : 1;
  const int64_t screenful = static_cast<int64_t>(view.columns) * view.rows;
  const int64_t first = view.firstCluster / k;
  const int64_t last = lastCluster / k;
  int64_t moved;
  switch (scanCode) {
    case kScanHome:
      if (first == 0) return false;
      moved = 0;
      break;
    case kScanEnd:
      // Passes only while the last block lies beyond the screen. With 10 columns, 5 rows and last
      // block 122, End from 0 goes to 122 - 40 = 82, so block 122 opens the bottom row.
      if (last - first < screenful) return false;
      moved = last - (view.rows - 1) * int64_t{view.columns};
      break;
    case kScanPgUp:
      if (first == 0) return false;
      moved = first < screenful ? 0 : first - screenful;
      break;
    case kScanPgDn:
      if (last - first < screenful) return false;
      moved = first + screenful;
      break;
    default:
      return false;
  }
  view.firstCluster = static_cast<uint32_t>(moved * k);
  return true;
}

bool ScrollRows(MapView& view, int64_t rows, uint32_t lastCluster) {
  if (view.columns <= 0 || view.rows <= 0 || rows == 0) return false;
  const int64_t k = view.clustersPerBlock > 0 ? view.clustersPerBlock : 1;
  const int64_t columns = view.columns;
  const int64_t first = view.firstCluster / k;
  const int64_t last = lastCluster / k;
  int64_t moved;
  if (rows > 0) {
    // End's place: the last block's row at the bottom of the screen.
    int64_t end = std::max<int64_t>(last - (view.rows - 1) * columns, 0);
    // Cuts back to a whole row: 82 becomes 80 with 10 columns, and block 122 is still in the
    // bottom row.
    end -= end % columns;
    moved = std::min(first + rows * columns, end);
    // A view already at or past that place, such as 82 against 80, must not be pulled back by a
    // downward move.
    if (moved <= first) return false;
  } else {
    if (first == 0) return false;
    moved = std::max<int64_t>(first + rows * columns, 0);
  }
  view.firstCluster = static_cast<uint32_t>(moved * k);
  return true;
}

void MoveBox(MapView& view, uint8_t scanCode) {
  // Box positions are offsets of whole blocks, so 10 columns of width 8 end at 72. The edge tests
  // rely on this: an offset between multiples could wrap below zero when the unsigned position is
  // reduced.
  const int32_t lastX = (view.columns - 1) * view.blockWidth;
  const int32_t lastY = (view.rows - 1) * view.blockHeight;
  switch (scanCode) {
    case kScanUp:
      if (view.boxY > 0) view.boxY = static_cast<uint16_t>(view.boxY - view.blockHeight);
      break;
    case kScanDown:
      if (view.boxY < lastY) view.boxY = static_cast<uint16_t>(view.boxY + view.blockHeight);
      break;
    case kScanLeft:
      if (view.boxX > 0) view.boxX = static_cast<uint16_t>(view.boxX - view.blockWidth);
      break;
    case kScanRight:
      if (view.boxX < lastX) view.boxX = static_cast<uint16_t>(view.boxX + view.blockWidth);
      break;
    default:
      break;
  }
}
