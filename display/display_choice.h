#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "pc/display_driver.h"

// Which display driver shows the program: the one named by --display (or --headless), or the
// automatic choice.
enum class DisplayKind { Automatic, Sdl, Term, Headless };

// The display driver for `kind`. Automatic: the window when the environment names a display
// (DISPLAY or WAYLAND_DISPLAY), falling back on the terminal when the window cannot open and
// standard input and output are terminals; else the terminal when they are; else the window,
// whose failure to start then tells why nothing can show the program. `scale` and `title` are
// the window's; `err` takes its line about a scale too large for the screen.
std::unique_ptr<DisplayDriver> MakeDisplayDriver(DisplayKind kind, int scale,
                                                 const std::string& title = "ZIRORE",
                                                 std::ostream* err = nullptr);

// The line for standard error after an automatic choice found nothing that shows the program
// (the graphics error has been printed); empty when something did, or no display was asked for.
std::string NoDisplayHint(const DisplayDriver& driver);
