/*
 * Keeps an 80 x 25 array of cells in step with all text written, and in terminal mode also builds
 * lines for the output stream from the same bytes. Write, WriteLn and WriteNumber end in
 * WriteChar, which feeds the terminal line first and then moves the cursor or stores a glyph.
 * Glyphs, scrolling and blanking reach the graphics screen through DrawCell. Window and cursor are
 * stored from 0 in screen coordinates, while the public calls count from 1. Changes to cells or
 * cursor set changed_, which TakeChanged reports and clears.
 */
#include "pc/text_console.h"

#include <iostream>
#include <string>

#include "fs/cp437.h"

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

bool IsBlank(uint8_t character) {
  return character == ' ' || character == 0x00 || character == 0xFF;
}

}  // namespace

TextConsole::TextConsole(std::ostream* out, std::ostream* err)
    : out_(out ? out : &std::cout), err_(err ? err : &std::cerr) {}

TextConsole::~TextConsole() {
  Flush();
}

void TextConsole::SetOutput(Output output) {
  // A partial line goes out before the switch; otherwise it would sit in the buffer and join text
  // written after a later return to the terminal.
  if (output_ == Output::Terminal && output != Output::Terminal) Flush();
  output_ = output;
}

// The text colour and a pending terminal line stay as they are, and nothing is drawn on the sink.
void TextConsole::ResetScreen() {
  cells_.fill(Cell{});
  windowLeft_ = 0;
  windowTop_ = 0;
  windowRight_ = kColumns - 1;
  windowBottom_ = kRows - 1;
  cursorX_ = 0;
  cursorY_ = 0;
  changed_ = true;
}

void TextConsole::Window(int left, int top, int right, int bottom) {
  // Everything is checked before anything is stored, so a refused call leaves window and cursor
  // alone. The cell index arithmetic relies on these bounds.
  if (left < 1 || left > right || right > kColumns || top < 1 || top > bottom || bottom > kRows)
    return;
  windowLeft_ = left - 1;
  windowTop_ = top - 1;
  windowRight_ = right - 1;
  windowBottom_ = bottom - 1;
  cursorX_ = windowLeft_;
  cursorY_ = windowTop_;
  changed_ = true;
}

// Both columns are inclusive and count from 0. The blanks take the current attribute.
void TextConsole::BlankCells(int row, int fromColumn, int toColumn) {
  for (int x = fromColumn; x <= toColumn; ++x) {
    cells_[static_cast<size_t>(row * kColumns + x)] = Cell{' ', attribute_};
    DrawCell(x, row);
  }
  changed_ = true;
}

void TextConsole::ClrScr() {
  for (int y = windowTop_; y <= windowBottom_; ++y) BlankCells(y, windowLeft_, windowRight_);
  cursorX_ = windowLeft_;
  cursorY_ = windowTop_;
}

void TextConsole::ClrEol() {
  BlankCells(cursorY_, cursorX_, windowRight_);
}

void TextConsole::GotoXY(int x, int y) {
  // After Window(11, 5, 20, 8) x may be 1 to 10 and y 1 to 4; GotoXY(3, 2) then stores column 12
  // and row 5, counted from 0.
  if (x < 1 || y < 1 || x > windowRight_ - windowLeft_ + 1 || y > windowBottom_ - windowTop_ + 1)
    return;
  cursorX_ = windowLeft_ + x - 1;
  cursorY_ = windowTop_ + y - 1;
  changed_ = true;
}

int TextConsole::WhereX() const {
  return cursorX_ - windowLeft_ + 1;
}

int TextConsole::WhereY() const {
  return cursorY_ - windowTop_ + 1;
}

void TextConsole::TextColor(int color) {
  attribute_ = static_cast<uint8_t>(color & 0x0F);
}

void TextConsole::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void TextConsole::WriteChar(uint8_t character) {
  // The cells are updated in terminal mode too. They wrap at the window's edge, but the terminal
  // line does not.
  if (output_ == Output::Terminal) TerminalByte(character);
  switch (character) {
    case kCarriageReturn:
      cursorX_ = windowLeft_;
      break;
    case kLineFeed:
      LineFeed();
      break;
    case kBackspace:
      // Only moves the cursor: the glyph stays, and the left edge stops it.
      if (cursorX_ > windowLeft_) --cursorX_;
      break;
    case kBell:
      break;
    default:
      PutGlyph(character);
      break;
  }
  changed_ = true;
}

void TextConsole::WriteLn(std::string_view text) {
  Write(text);
  WriteChar(kCarriageReturn);
  WriteChar(kLineFeed);
}

void TextConsole::WriteNumber(int64_t value, int width) {
  std::string digits = std::to_string(value);
  // WriteNumber(-5, 4) writes two spaces and then -5.
  if (width > 0 && digits.size() < static_cast<size_t>(width))
    digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
  Write(digits);
}

void TextConsole::PutGlyph(uint8_t character) {
  cells_[static_cast<size_t>(cursorY_ * kColumns + cursorX_)] = Cell{character, attribute_};
  DrawCell(cursorX_, cursorY_);
  // The wrap comes right after the last column is filled, so the cursor never rests outside the
  // window; a glyph in the bottom right corner scrolls at once.
  if (++cursorX_ > windowRight_) {
    cursorX_ = windowLeft_;
    LineFeed();
  }
}

// Keeps the column, which is why WriteLn sends the carriage return as well.
void TextConsole::LineFeed() {
  if (cursorY_ < windowBottom_) {
    ++cursorY_;
  } else {
    ScrollWindow();
  }
}

void TextConsole::ScrollWindow() {
  // Rows are copied from the top down, so each is read before it is overwritten. A window of one
  // row skips the loop and is just blanked.
  for (int y = windowTop_; y < windowBottom_; ++y) {
    for (int x = windowLeft_; x <= windowRight_; ++x) {
      cells_[static_cast<size_t>(y * kColumns + x)] =
          cells_[static_cast<size_t>((y + 1) * kColumns + x)];
      DrawCell(x, y);
    }
  }
  BlankCells(windowBottom_, windowLeft_, windowRight_);
}

// BIOS output on the graphics screen.
void TextConsole::DrawCell(int column, int row) {
  if (!biosOutput_ || sink_ == nullptr) return;
  sink_->PutCell(column + 1, row + 1, cells_[static_cast<size_t>(row * kColumns + column)]);
}

// The terminal gets whole lines: carriage return and backspace move within the line being
// built, a line feed sends it.
void TextConsole::TerminalByte(uint8_t character) {
  switch (character) {
    case kCarriageReturn:
      terminalColumn_ = 0;
      break;
    case kLineFeed:
      EmitTerminalLine(true);
      break;
    case kBackspace:
      if (terminalColumn_ > 0) --terminalColumn_;
      break;
    case kBell:
      break;
    default:
      // terminalColumn_ never exceeds the line's length, so an append lands exactly at that
      // column. "ABC", CR, "X" gives "XBC".
      if (terminalColumn_ < terminalLine_.size()) {
        terminalLine_[terminalColumn_] = static_cast<char>(character);
      } else {
        terminalLine_.push_back(static_cast<char>(character));
      }
      ++terminalColumn_;
      break;
  }
}

void TextConsole::EmitTerminalLine(bool lineEnd) {
  *out_ << Cp437ToUtf8(terminalLine_);
  if (lineEnd) *out_ << '\n';
  out_->flush();
  // Bytes already sent are out of reach: a later CR or backspace works on the new, empty line.
  terminalLine_.clear();
  terminalColumn_ = 0;
}

void TextConsole::Flush() {
  if (!terminalLine_.empty()) EmitTerminalLine(false);
}

void TextConsole::ErrorLine(std::string_view text) {
  Flush();
  *err_ << Cp437ToUtf8(text) << '\n';
  err_->flush();
}

TextConsole::Cell TextConsole::CellAt(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return cells_[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
}

std::string TextConsole::DumpText() const {
  std::string text;
  for (int y = 0; y < kRows; ++y) {
    // One past the last column kept; a row of blanks ends at 0 and adds just its line feed.
    int end = kColumns;
    while (end > 0 && IsBlank(cells_[static_cast<size_t>(y * kColumns + end - 1)].character)) --end;
    for (int x = 0; x < end; ++x)
      AppendUtf8(Cp437ToUnicode(cells_[static_cast<size_t>(y * kColumns + x)].character), &text);
    text.push_back('\n');
  }
  return text;
}

bool TextConsole::TakeChanged() {
  const bool changed = changed_;
  changed_ = false;
  return changed;
}
