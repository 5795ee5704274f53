#include "pc/video.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "host/output_file.h"
#include "host/png_writer.h"
#include "pc/font.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// A glyph row's 8 bits as 8 bytes, FFh for ink and 00h for paper, the leftmost pixel first.
constexpr auto kRowMasks = [] {
  std::array<std::array<uint8_t, 8>, 256> masks{};
  for (size_t bits = 0; bits < masks.size(); ++bits)
    for (size_t x = 0; x < 8; ++x) masks[bits][x] = ((bits >> (7 - x)) & 1) ? 0xFF : 0x00;
  return masks;
}();

// Eight copies of a byte.
constexpr uint64_t EightOf(uint8_t byte) {
  return byte * uint64_t{0x0101010101010101};
}

}  // namespace

Video::Video(DisplayDriver* driver, GraphicsMode mode, std::ostream* out, std::ostream* err)
    : driver_(driver), console_(out, err), graphics_(driver, mode, this) {}

void Video::ScreenSwitched(Graphics& /*graphics*/, Graphics::Screen screen) {
  switch (screen) {
    case Graphics::Screen::GraphicsOn:
      console_.SetOutput(TextConsole::Output::Cells);
      console_.SetCellSink(this);
      break;
    case Graphics::Screen::TextOn:
      console_.SetCellSink(nullptr);
      console_.SetOutput(TextConsole::Output::Cells);
      console_.ResetScreen();
      break;
    case Graphics::Screen::Off:
      console_.SetCellSink(nullptr);
      console_.ResetScreen();
      console_.SetOutput(TextConsole::Output::Terminal);
      break;
  }
}

void Video::PutCell(int column, int row, ScreenCell cell) {
  graphics_.PutCell(column, row, cell);
  if (driver_ == nullptr || driver_->Headless()) return;
  // Often enough to follow a walk by eye, rarely enough to cost the walk nothing.
  constexpr auto kInterval = std::chrono::milliseconds(40);
  if (std::chrono::steady_clock::now() - lastPresent_ >= kInterval) PresentScreen();
}

// The text screen as the adapter shows it: each cell's 8 x 16 glyph in its text colour on its
// background colour, and the cursor as an underline in the colour of its cell.
void Video::RenderTextScreen() {
  // Made at the first picture of the text screen: most runs never show one.
  textPixels_.resize(static_cast<size_t>(kTextWidth) * kTextHeight);
  for (int row = 1; row <= TextConsole::kRows; ++row) {
    for (int column = 1; column <= TextConsole::kColumns; ++column) {
      const TextConsole::Cell cell = console_.CellAt(column, row);
      const uint64_t ink = EightOf(cell.attribute & 0x0F);
      const uint64_t paper = EightOf((cell.attribute >> 4) & 0x07);
      const Glyph8x16& glyph = kFont8x16[cell.character];
      const bool cursor = column == console_.CursorColumn() && row == console_.CursorRow();
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = glyph[static_cast<size_t>(y)];
        if (cursor && y >= 14) bits = 0xFF;
        // All eight pixels of the row at once, byte for byte as the mask says.
        uint64_t mask = 0;
        std::memcpy(&mask, kRowMasks[bits].data(), sizeof mask);
        const uint64_t pixels = (ink & mask) | (paper & ~mask);
        std::memcpy(
            &textPixels_[static_cast<size_t>(((row - 1) * 16 + y) * kTextWidth + (column - 1) * 8)],
            &pixels, sizeof pixels);
      }
    }
  }
}

Picture Video::ComposePicture(bool textPixels) {
  Picture picture;
  if (ShowsGraphics()) {
    picture.width = graphics_.Width();
    picture.height = graphics_.Height();
    picture.pixels = graphics_.Pixels();
    picture.palette = graphics_.Palette();
    picture.glyphs = graphics_.StandingGlyphs();
    picture.outlines = graphics_.StandingOutlines();
    picture.status = status_;
  } else {
    if (textPixels) {
      RenderTextScreen();
      picture.pixels = textPixels_;
    }
    picture.width = kTextWidth;
    picture.height = kTextHeight;
    picture.palette = kStandardPalette;
    picture.cells = console_.Cells();
    picture.cursorColumn = console_.CursorColumn();
    picture.cursorRow = console_.CursorRow();
  }
  return picture;
}

void Video::PresentScreen() {
  if (driver_ == nullptr || graphics_.ScreenState() == Graphics::Screen::Off) return;
  const bool graphicsShown = ShowsGraphics();
  // Both flags are taken every time, so that a change on the hidden screen does not linger.
  const bool graphicsChanged = graphics_.TakeChanged();
  const bool textChanged = console_.TakeChanged();
  const bool changed = !presentedOnce_ || graphicsShown != presentedGraphics_ ||
                       (graphicsShown ? graphicsChanged || statusChanged_ : textChanged);
  if (!changed) return;
  statusChanged_ = false;
  driver_->Present(ComposePicture(driver_->ShowsTextPixels()));
  lastPresent_ = std::chrono::steady_clock::now();
  presentedOnce_ = true;
  presentedGraphics_ = graphicsShown;
}

void Video::SetStatusLine(std::string text) {
  if (text == status_) return;
  status_ = std::move(text);
  statusChanged_ = true;
}

bool Video::Snap(const std::string& path, std::string* error) {
  const std::vector<FileIdentity> reading = filesRead_ ? filesRead_() : std::vector<FileIdentity>();
  if (EndsWith(path, ".txt")) {
    const std::string text = console_.DumpText();
    return WriteOutputFile(path,
                           std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                           reading, error) == OutputStatus::Written;
  }
  if (EndsWith(path, ".png")) {
    const Picture picture = ComposePicture();
    // A two-colour mode draws only 0 and 1: its picture needs no more of the palette.
    const size_t colors =
        ShowsGraphics() ? static_cast<size_t>(graphics_.GetMaxColor()) + 1 : picture.palette.size();
    return PngWriter::WriteIndexed(path, picture.width, picture.height, picture.pixels,
                                   std::span(picture.palette).first(colors), reading,
                                   error) == OutputStatus::Written;
  }
  if (error) *error = "a screen snap must end in .png or .txt: " + path;
  return false;
}
