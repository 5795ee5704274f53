#include <memory>
#include <string>

#include "display/display_choice.h"
#include "display/headless_driver.h"
#include "display/web/canvas_driver.h"

// In the page the canvas is the one display there is; the window's scale is the page's own.
std::unique_ptr<DisplayDriver> MakeDisplayDriver(DisplayKind kind, int scale,
                                                 const std::string& title, std::ostream* err) {
  (void)scale;
  (void)err;
  if (kind == DisplayKind::Headless) return std::make_unique<HeadlessDriver>();
  return std::make_unique<CanvasDriver>(title);
}

std::string NoDisplayHint(const DisplayDriver&) {
  return {};
}
