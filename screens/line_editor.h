#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// What one key did to the line: the bytes to echo on the console (CP437; "\b \b" erases the
// last character shown, "\r\n" ends the line) and whether the line is complete.
struct LineEditStep {
  std::string echo;
  bool done = false;
};

// The console's line editor: collects one line of at most kMaxLength characters, key by key,
// and keeps for every position of its buffer the character that last stood there, so that
// Ctrl-D and Ctrl-F can bring back the line entered before. Keep one editor for the whole run
// and call Begin before each line. It never fails; keys it has no use for are ignored.
class LineEditor {
 public:
  static constexpr size_t kMaxLength = 126;

  // Starts a new, empty line; the earlier text stays.
  void Begin();

  // Handles one key: `code` is the character byte, or the scan code when `extended`. Once the
  // line is done, keys are ignored until the next Begin.
  LineEditStep Feed(uint8_t code, bool extended);

  const std::string& Line() const { return line_; }
  bool Done() const { return done_; }

 private:
  // Ctrl-D: appends the earlier character at the line's end position to `echo`, if one is there.
  bool RecallOne(std::string& echo);
  void EraseLast(std::string& echo);

  std::string line_;
  // Byte 0 stands where nothing has been yet; Enter leaves a carriage return at the line's end,
  // which is where the earlier text stops.
  std::array<uint8_t, kMaxLength> earlier_{};
  bool done_ = false;
};
