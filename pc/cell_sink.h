#pragma once

#include <cstdint>

// One character cell of the 80 x 25 text screen: the CP437 byte and its attribute (text colour
// in the low four bits, background colour above them).
struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 7;

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// Where the text console draws its cells while the BIOS character service writes onto the
// graphics screen: the video layer implements it, so the console knows no graphics.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // The cell at screen column and row, counted from 1, as it now stands.
  virtual void PutCell(int column, int row, ScreenCell cell) = 0;
};
