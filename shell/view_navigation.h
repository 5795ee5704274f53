#pragma once

#include <cstdint>

#include "map/map_view.h"

// Scan codes of the extended keys the map acts on.
inline constexpr uint8_t kScanF1 = 59;
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;

// The block size that makes the whole FAT cover about the map area of a maxX x maxY screen:
// the square root of (maxX - 3) (maxY + 1) / lastCluster, rounded half away from zero, kept
// within 1..9.
int16_t StartBlockSize(int32_t maxX, int32_t maxY, uint32_t lastCluster);

// Home, End, PgUp and PgDn: moves firstCluster and returns true when the view must be redrawn;
// false (nothing changed) when the key's condition does not hold or it is another key. With
// blocks of k clusters the view moves in blocks, as it moves in clusters with k = 1.
bool ScrollView(MapView& view, uint8_t scanCode, uint32_t lastCluster);

// The wheel: moves the view `rows` rows of blocks down (up when negative), no further up than
// the first row and no further down than End goes; true when it moved. Needs the grid DrawMap
// laid.
bool ScrollRows(MapView& view, int64_t rows, uint32_t lastCluster);

// Up, Down, Left and Right: moves the box one block within the grid; at an edge it stays.
void MoveBox(MapView& view, uint8_t scanCode);
