#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "pc/cell_sink.h"

// The 80 x 25 text console of a CRT-style library: cells of a character byte and an attribute,
// a text window, a cursor and a text colour. Where output goes depends on the screen: to the
// terminal (standard output, CP437 turned into UTF-8, line by line) before graphics starts and
// after it ends; to the cells while graphics is paused on the text screen or is on, and then
// with the BIOS output switch on also drawn onto the graphics screen. Control bytes other than
// CR, LF, BS and BEL are shown as their glyphs, so no escape sequence ever reaches a terminal.
class TextConsole {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  using Cell = ScreenCell;

  // The terminal (standard output) or the cells.
  enum class Output { Terminal, Cells };

  // `out` receives terminal output and `err` the error lines; both must outlive the console.
  explicit TextConsole(std::ostream* out = nullptr, std::ostream* err = nullptr);
  ~TextConsole();
  TextConsole(const TextConsole&) = delete;
  TextConsole& operator=(const TextConsole&) = delete;

  // Routing, set by the video system as graphics starts, pauses and ends. `sink` is the screen
  // that BIOS output draws on, null while the framebuffer is not shown.
  void SetOutput(Output output);
  Output CurrentOutput() const { return output_; }
  void SetCellSink(CellSink* sink) { sink_ = sink; }
  // The switch from direct video writes to the BIOS character service.
  void SetBiosOutput(bool on) { biosOutput_ = on; }
  bool BiosOutput() const { return biosOutput_; }
  // The text mode after a mode switch: screen cleared, whole-screen window, cursor top-left.
  void ResetScreen();

  // The window in screen columns and rows from 1; ignored unless 1 <= left <= right <= 80 and
  // 1 <= top <= bottom <= 25. The cursor goes to the window's top-left corner.
  void Window(int left, int top, int right, int bottom);
  // Blanks the window and puts the cursor at its top-left corner.
  void ClrScr();
  // Blanks from the cursor to the window's right edge; the cursor stays.
  void ClrEol();
  // Window-relative positions from 1; a position outside the window is ignored.
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  // 0 to 15 on black.
  void TextColor(int color);
  int TextAttr() const { return attribute_; }

  // CP437 bytes; CR, LF, BS and BEL act as on a console, every other byte is a glyph. Output
  // past the window's right edge continues on the next row, past its bottom scrolls it.
  void Write(std::string_view text);
  void WriteChar(uint8_t character);
  // `text` and a line break (CR LF).
  void WriteLn(std::string_view text = {});
  // Decimal, right-aligned in `width` characters; a longer number takes the room it needs.
  void WriteNumber(int64_t value, int width = 0);
  // One line on the error stream, sanitized like terminal output; a pending terminal line is
  // written first so that the order holds.
  void ErrorLine(std::string_view text);
  // Sends a pending partial terminal line.
  void Flush();

  // The cell at screen column and row from 1 (a blank cell outside the screen).
  Cell CellAt(int column, int row) const;
  // All 80 x 25 cells, row by row.
  std::span<const Cell> Cells() const { return cells_; }
  // Cursor in screen columns and rows from 1.
  int CursorColumn() const { return cursorX_ + 1; }
  int CursorRow() const { return cursorY_ + 1; }
  // The 25 rows in UTF-8, each ended by a line feed, blanks (and empty cells) at the row ends cut.
  std::string DumpText() const;
  // True once after any change of the cells or of the cursor.
  bool TakeChanged();

 private:
  void PutGlyph(uint8_t character);
  void LineFeed();
  void ScrollWindow();
  void BlankCells(int row, int fromColumn, int toColumn);
  void DrawCell(int column, int row);
  void TerminalByte(uint8_t character);
  void EmitTerminalLine(bool lineEnd);

  std::ostream* out_;
  std::ostream* err_;
  CellSink* sink_ = nullptr;
  Output output_ = Output::Terminal;
  bool biosOutput_ = false;
  bool changed_ = true;
  std::array<Cell, kColumns * kRows> cells_{};
  // Window and cursor, 0-based screen coordinates.
  int windowLeft_ = 0;
  int windowTop_ = 0;
  int windowRight_ = kColumns - 1;
  int windowBottom_ = kRows - 1;
  int cursorX_ = 0;
  int cursorY_ = 0;
  uint8_t attribute_ = 7;
  // The terminal line being built, and the column where the next byte goes.
  std::string terminalLine_;
  size_t terminalColumn_ = 0;
};
