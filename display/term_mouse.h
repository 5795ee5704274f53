#pragma once

// The terminal's mouse reports in the SGR form (mode 1006: ESC [ < Cb ; Cx ; Cy M, or m for a
// release), taken out of the bytes the terminal sends so that the key decoder sees the rest.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One SGR report: the button code as the terminal sends it (low two bits the button, 4 Shift,
// 8 Alt, 16 Ctrl, 32 a move, 64 the wheel), the cell counted from 1, and whether it is a
// release.
struct MouseReport {
  uint32_t code = 0;
  int column = 1;
  int row = 1;
  bool release = false;

  friend bool operator==(const MouseReport&, const MouseReport&) = default;
};

// Input as it comes from the terminal, in order: bytes for the key decoder, or a mouse report.
struct TermInputPiece {
  bool isMouse = false;
  std::string bytes;   // !isMouse
  MouseReport report;  // isMouse
};

// Splits the terminal's input into key bytes and mouse reports. A report cut off at the end of
// one read is held until the next completes it; so is an Esc or Esc [ at the end, which may
// begin one, until the caller takes it back as keys (a lone Esc, after its wait). What only looks
// like a report (a parameter that is no number, more than three of them, numbers past 65535, a
// report longer than any real one) is dropped whole, never passed on as keys.
class MouseReportSplitter {
 public:
  // Appends the pieces of `bytes` to `pieces`, neighbouring key bytes in one piece.
  void Feed(std::string_view bytes, std::vector<TermInputPiece>* pieces);
  // True while an Esc or Esc [ at the end of the last read is held.
  bool HoldsPrefix() const { return !held_.empty() && held_.size() < 3; }
  // The Esc or Esc [ held, as key bytes after all; empty when none is held.
  std::string TakePrefix() {
    if (!HoldsPrefix()) return {};
    return std::exchange(held_, std::string());
  }
  // Forgets a report held from the last read.
  void Reset() {
    held_.clear();
    discarding_ = false;
  }

 private:
  std::string held_;
  bool discarding_ = false;  // inside a report too long to be one
};
