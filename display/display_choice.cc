/*
 * Builds the display driver for a requested kind; for the automatic kind it wraps the candidates
 * in a driver that picks one of them when opened. Until an Open succeeds the wrapper reports no
 * input and drops pictures; afterwards it forwards calls to the chosen candidate. NoDisplayHint
 * inspects the same object, so it has something to say only after an Open has failed.
 */
#include "display/display_choice.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "display/headless_driver.h"
#include "display/sdl_driver.h"
#include "display/term_driver.h"

namespace {

// A variable set to the empty string counts as unset.
bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The automatic choice: the first of its drivers that opens is the one used.
class FirstThatOpens : public DisplayDriver {
 public:
  // The order of `drivers` is the order of preference.
  explicit FirstThatOpens(std::vector<std::unique_ptr<DisplayDriver>> drivers)
      : drivers_(std::move(drivers)) {}

  bool Open(int width, int height, std::string* error) override {
    // The choice outlasts Close: opening again goes to the same driver and does not try the
    // others.
    if (active_) return active_->Open(width, height, error);
    std::string first;
    for (auto& driver : drivers_) {
      std::string reason;
      if (driver->Open(width, height, &reason)) {
        active_ = driver.get();
        return true;
      }
      if (first.empty()) first = reason;
    }
    // The first driver's reason is the one that explains the failure (SDL's, as designed).
    nothingOpened_ = true;
    if (error) *error = first;
    return false;
  }
  void Close() override {
    if (active_) active_->Close();
  }
  void Present(const Picture& picture) override {
    if (active_) active_->Present(picture);
  }
  bool WaitKey(BiosKey* key, int timeoutMs) override {
    return active_ != nullptr && active_->WaitKey(key, timeoutMs);
  }
  bool WaitInput(InputEvent* event, int timeoutMs) override {
    return active_ != nullptr && active_->WaitInput(event, timeoutMs);
  }
  void ReserveStatusLine(bool reserve) override {
    // Goes to every candidate, since the choice may not be made yet and the SDL driver sizes its
    // window for the status line inside Open.
    for (auto& driver : drivers_) driver->ReserveStatusLine(reserve);
  }
  bool Headless() const override { return false; }
  DisplayEnd End() const override { return active_ ? active_->End() : DisplayEnd{}; }
  bool OwnsTerminal() const override { return active_ != nullptr && active_->OwnsTerminal(); }
  bool ShowsCharacters() const override { return active_ != nullptr && active_->ShowsCharacters(); }
  bool ShowsTextPixels() const override { return active_ != nullptr && active_->ShowsTextPixels(); }

  bool NothingOpened() const { return nothingOpened_; }

 private:
  std::vector<std::unique_ptr<DisplayDriver>> drivers_;
  // Points into `drivers_`, which keeps ownership; the list is not changed after construction, so
  // the pointer stays valid.
  DisplayDriver* active_ = nullptr;
  bool nothingOpened_ = false;
};

}  // namespace

std::unique_ptr<DisplayDriver> MakeDisplayDriver(DisplayKind kind, int scale,
                                                 const std::string& title, std::ostream* err) {
  switch (kind) {
    case DisplayKind::Headless:
      return std::make_unique<HeadlessDriver>();
    case DisplayKind::Sdl:
      return std::make_unique<SdlDriver>(scale, title, err);
    case DisplayKind::Term:
      return std::make_unique<TermDriver>(STDIN_FILENO, STDOUT_FILENO);
    case DisplayKind::Automatic:
      break;
  }
  const bool display = Named("DISPLAY") || Named("WAYLAND_DISPLAY");
  const bool terminal = TermDriver::Usable(STDIN_FILENO, STDOUT_FILENO);
  std::vector<std::unique_ptr<DisplayDriver>> drivers;
  // One of these two tests always holds, so the list is never empty: with a display and a terminal
  // it is SDL then terminal, with neither SDL alone.
  if (display || !terminal) drivers.push_back(std::make_unique<SdlDriver>(scale, title, err));
  if (terminal) drivers.push_back(std::make_unique<TermDriver>(STDIN_FILENO, STDOUT_FILENO));
  return std::make_unique<FirstThatOpens>(std::move(drivers));
}

std::string NoDisplayHint(const DisplayDriver& driver) {
  // A driver chosen by name is not a FirstThatOpens, so the cast gives null and the hint is empty.
  const auto* automatic = dynamic_cast<const FirstThatOpens*>(&driver);
  if (automatic == nullptr || !automatic->NothingOpened()) return {};
  return "zirore: no display to show the map on; in a terminal use --display term, in scripts "
         "--headless";
}
