/*
 * Edits one line from single keys and returns the echo for each instead of writing it. The line
 * and the remembered characters share positions: the line's length is also the index of the next
 * character to recall.
 */
#include "screens/line_editor.h"

#include "map/keyboard.h"

namespace {

constexpr uint8_t kCtrlA = 0x01;
constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kCtrlF = 0x06;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlS = 0x13;
constexpr uint8_t kFirstPrintable = 0x20;

}  // namespace

void LineEditor::Begin() {
  line_.clear();
  done_ = false;
}

bool LineEditor::RecallOne(std::string& echo) {
  if (line_.size() >= kMaxLength) return false;
  uint8_t earlier = earlier_[line_.size()];
  if (earlier < kFirstPrintable) return false;
  line_.push_back(static_cast<char>(earlier));
  echo.push_back(static_cast<char>(earlier));
  return true;
}

void LineEditor::EraseLast(std::string& echo) {
  // The erased character stays in the buffer for Ctrl-D.
  line_.pop_back();
  echo += "\b \b";
}

LineEditStep LineEditor::Feed(uint8_t code, bool extended) {
  LineEditStep step;
  if (done_ || extended) {
    step.done = done_;
    return step;
  }
  // Codes from 80h up count as characters too. On a full line they are dropped without an echo.
  if (code >= kFirstPrintable) {
    if (line_.size() < kMaxLength) {
      earlier_[line_.size()] = code;
      line_.push_back(static_cast<char>(code));
      step.echo.push_back(static_cast<char>(code));
    }
    return step;
  }
  switch (code) {
    case kBackspace:
    case kCtrlS:
      if (!line_.empty()) EraseLast(step.echo);
      break;
    case kEsc:
    case kCtrlA:
      while (!line_.empty()) EraseLast(step.echo);
      break;
    case kCtrlD:
      RecallOne(step.echo);
      break;
    case kCtrlF:
      while (RecallOne(step.echo)) {
      }
      break;
    // A full line has no room for the mark; there RecallOne stops at the length limit instead.
    case kEnter:
      // Marks where this line ends, so that the next one recalls no more than it.
      if (line_.size() < kMaxLength) earlier_[line_.size()] = kEnter;
      done_ = true;
      step.done = true;
      step.echo = "\r\n";
      break;
    default:
      break;
  }
  return step;
}
