#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "host/file_identity.h"
#include "pc/display_driver.h"
#include "pc/graphics.h"
#include "pc/text_console.h"

// The video system of the program: the graphics library and the text console wired together
// over one display driver. It knows which of the two screens is shown, composes the picture of
// it, presents it before the keyboard blocks and writes screen snaps.
class Video : public ScreenSnapper, private ScreenListener, private CellSink {
 public:
  // The text screen's picture: 80 x 25 cells of the 8 x 16 font.
  static constexpr int kTextWidth = TextConsole::kColumns * 8;
  static constexpr int kTextHeight = TextConsole::kRows * 16;

  // `driver` must outlive the video system; `out` and `err` are the console's terminal and
  // error streams (standard output and standard error when null).
  Video(DisplayDriver* driver, GraphicsMode mode, std::ostream* out = nullptr,
        std::ostream* err = nullptr);
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  Graphics& graphics() { return graphics_; }
  TextConsole& console() { return console_; }

  // True while the graphics framebuffer is what the screen shows.
  bool ShowsGraphics() const { return graphics_.ScreenState() == Graphics::Screen::GraphicsOn; }
  // The picture as shown; valid until the next drawing or composing. Without `textPixels` the
  // text screen's picture has its cells but no pixels.
  Picture ComposePicture(bool textPixels = true);

  // Sends the picture to the driver, unless nothing changed since the last time or the driver
  // is not open (before InitGraph, after CloseGraph).
  void PresentScreen() override;
  // .png: the picture as shown; .txt: the 25 lines of the text screen in UTF-8, trailing blanks
  // cut. False with the reason for another extension or a file that cannot be written, or may
  // not be: one of the files `filesRead` gives at that moment (see WriteOutputFile).
  bool Snap(const std::string& path, std::string* error) override;
  // The status line beside the graphics screen; empty for none.
  void SetStatusLine(std::string text);
  void SetFilesRead(std::function<std::vector<FileIdentity>()> filesRead) {
    filesRead_ = std::move(filesRead);
  }

 private:
  void RenderTextScreen();
  // Routes the console: to the terminal while graphics is off, to the cells otherwise, and
  // with BIOS output onto the framebuffer while it is shown.
  void ScreenSwitched(Graphics& graphics, Graphics::Screen screen) override;
  // The console's BIOS output onto the graphics screen. A long walk writes its progress line
  // without asking for a key, so a shown screen is presented now and then while it does.
  void PutCell(int column, int row, ScreenCell cell) override;

  DisplayDriver* driver_;
  TextConsole console_;
  Graphics graphics_;
  std::vector<uint8_t> textPixels_;
  std::function<std::vector<FileIdentity>()> filesRead_;
  std::string status_;
  bool statusChanged_ = false;
  bool presentedGraphics_ = false;
  bool presentedOnce_ = false;
  std::chrono::steady_clock::time_point lastPresent_{};
};
