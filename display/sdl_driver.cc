#include "display/sdl_driver.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "pc/font.h"

namespace {

PcKey KeyOfScancode(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_7:
      return PcKey::PadHome;
    case SDL_SCANCODE_KP_8:
      return PcKey::PadUp;
    case SDL_SCANCODE_KP_9:
      return PcKey::PadPgUp;
    case SDL_SCANCODE_KP_4:
      return PcKey::PadLeft;
    case SDL_SCANCODE_KP_5:
      return PcKey::PadCenter;
    case SDL_SCANCODE_KP_6:
      return PcKey::PadRight;
    case SDL_SCANCODE_KP_1:
      return PcKey::PadEnd;
    case SDL_SCANCODE_KP_2:
      return PcKey::PadDown;
    case SDL_SCANCODE_KP_3:
      return PcKey::PadPgDn;
    case SDL_SCANCODE_KP_0:
      return PcKey::PadIns;
    case SDL_SCANCODE_KP_PERIOD:
      return PcKey::PadDel;
    case SDL_SCANCODE_KP_ENTER:
      return PcKey::PadEnter;
    case SDL_SCANCODE_KP_DIVIDE:
      return PcKey::PadSlash;
    case SDL_SCANCODE_KP_MULTIPLY:
      return PcKey::PadStar;
    case SDL_SCANCODE_KP_MINUS:
      return PcKey::PadMinus;
    case SDL_SCANCODE_KP_PLUS:
      return PcKey::PadPlus;
    case SDL_SCANCODE_HOME:
      return PcKey::GreyHome;
    case SDL_SCANCODE_UP:
      return PcKey::GreyUp;
    case SDL_SCANCODE_PAGEUP:
      return PcKey::GreyPgUp;
    case SDL_SCANCODE_LEFT:
      return PcKey::GreyLeft;
    case SDL_SCANCODE_RIGHT:
      return PcKey::GreyRight;
    case SDL_SCANCODE_END:
      return PcKey::GreyEnd;
    case SDL_SCANCODE_DOWN:
      return PcKey::GreyDown;
    case SDL_SCANCODE_PAGEDOWN:
      return PcKey::GreyPgDn;
    case SDL_SCANCODE_INSERT:
      return PcKey::GreyIns;
    case SDL_SCANCODE_DELETE:
      return PcKey::GreyDel;
    case SDL_SCANCODE_RETURN:
      return PcKey::Enter;
    case SDL_SCANCODE_ESCAPE:
      return PcKey::Escape;
    case SDL_SCANCODE_BACKSPACE:
      return PcKey::Backspace;
    case SDL_SCANCODE_TAB:
      return PcKey::Tab;
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return static_cast<PcKey>(static_cast<int>(PcKey::F1) + (scancode - SDL_SCANCODE_F1));
  return PcKey::None;
}

KeyStroke StrokeOf(const SDL_Keysym& sym) {
  KeyStroke stroke;
  stroke.key = KeyOfScancode(sym.scancode);
  if (stroke.key == PcKey::None && sym.sym >= 0x20 && sym.sym < 0x7F) {
    stroke.key = PcKey::Character;
    stroke.base = static_cast<char>(sym.sym);
  }
  stroke.shift = (sym.mod & KMOD_SHIFT) != 0;
  stroke.ctrl = (sym.mod & KMOD_CTRL) != 0;
  stroke.alt = (sym.mod & KMOD_ALT) != 0;
  stroke.capsLock = (sym.mod & KMOD_CAPS) != 0;
  stroke.numLock = (sym.mod & KMOD_NUM) != 0;
  return stroke;
}

// The mouse event as a pointer event at a pixel of the picture (SDL gives positions in the
// renderer's logical size, the picture's); false for what the program takes no notice of.
bool PointerOf(const SDL_Event& event, bool ctrl, PointerEvent* pointer) {
  PointerEvent result;
  result.ctrl = ctrl;
  switch (event.type) {
    case SDL_MOUSEMOTION:
      result.kind = PointerEvent::Kind::Move;
      result.x = event.motion.x;
      result.y = event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
      result.kind = PointerEvent::Kind::Press;
      result.x = event.button.x;
      result.y = event.button.y;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT:
          result.button = PointerEvent::Button::Left;
          break;
        case SDL_BUTTON_MIDDLE:
          result.button = PointerEvent::Button::Middle;
          break;
        case SDL_BUTTON_RIGHT:
          result.button = PointerEvent::Button::Right;
          break;
        default:
          return false;
      }
      break;
    case SDL_MOUSEWHEEL: {
      // SDL counts notches away from the user as positive, unless the system flips them.
      const int32_t away =
          event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (away == 0) return false;
      result.kind = PointerEvent::Kind::Wheel;
      result.wheelSteps = -away;
      result.located = false;
      break;
    }
    default:
      return false;
  }
  *pointer = result;
  return true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// SDL 2.26 keeps libdbus's connection data until the process ends: it leaves calling
// dbus_shutdown to the application, which has no D-Bus of its own. And it does not free the
// text property libX11 makes of a window title that is not plain ASCII ("ZIRORE — disk.img");
// the fast unwinder sees only libX11 in that stack. The program itself never calls libX11.
// Neither is a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so.6\n";
}
#endif

namespace {

// SDL and the fifty libraries it links (X11, Wayland, sound, input) take longer to load than a
// headless run takes to read and draw a whole FAT16 volume, so SDL is loaded when the first
// window opens instead of when the program starts. It then stays loaded for the process.
#define ZIRORE_SDL_FUNCTIONS(X) \
  X(CreateRenderer)             \
  X(CreateTexture)              \
  X(CreateWindow)               \
  X(DestroyRenderer)            \
  X(DestroyTexture)             \
  X(DestroyWindow)              \
  X(FlushEvents)                \
  X(GetDisplayUsableBounds)     \
  X(GetError)                   \
  X(GetModState)                \
  X(GetNumVideoDrivers)         \
  X(GetTicks64)                 \
  X(GetVideoDriver)             \
  X(GetWindowID)                \
  X(InitSubSystem)              \
  X(PollEvent)                  \
  X(PumpEvents)                 \
  X(RenderClear)                \
  X(RenderCopy)                 \
  X(RenderPresent)              \
  X(RenderSetIntegerScale)      \
  X(RenderSetLogicalSize)       \
  X(SetHint)                    \
  X(SetRenderDrawColor)         \
  X(SetWindowMinimumSize)       \
  X(StopTextInput)              \
  X(UpdateTexture)              \
  X(WaitEvent)                  \
  X(WaitEventTimeout)           \
  X(WasInit)

// The SDL functions the driver calls, found in the library at run time.
struct SdlApi {
#define ZIRORE_SDL_POINTER(name) decltype(&SDL_##name) name = nullptr;
  ZIRORE_SDL_FUNCTIONS(ZIRORE_SDL_POINTER)
#undef ZIRORE_SDL_POINTER
};

// Loads SDL on the first call; nullptr with the loader's reason when the library or one of
// its functions is missing.
const SdlApi* LoadSdl(std::string* error) {
  static SdlApi api;
  static bool loaded = false;
  static std::string failure;
  if (!loaded && failure.empty()) {
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      failure = reason ? reason : "libSDL2-2.0.so.0 cannot be loaded";
    } else {
#define ZIRORE_SDL_LOAD(name)                                                    \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, "SDL_" #name)); \
  if (api.name == nullptr && failure.empty()) failure = "libSDL2 has no SDL_" #name;
      ZIRORE_SDL_FUNCTIONS(ZIRORE_SDL_LOAD)
#undef ZIRORE_SDL_LOAD
      loaded = failure.empty();
    }
  }
  if (loaded) return &api;
  if (error) *error = failure;
  return nullptr;
}

// The loaded functions: only called once the window's Open has loaded them.
const SdlApi& Sdl() {
  return *LoadSdl(nullptr);
}

// With no display SDL falls back on its offscreen, dummy and evdev drivers, whose window no
// one sees and which deliver no keys, so the program would wait for ever. Only the drivers
// that show a window are offered (SDL_VIDEODRIVER, when the user sets it, still wins); when
// none of them starts, SDL's reason names them.
void AskForAVisibleDriver() {
  std::string drivers;
  for (int i = 0; i < Sdl().GetNumVideoDrivers(); ++i) {
    const std::string name = Sdl().GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    drivers += (drivers.empty() ? "" : ",") + name;
  }
  if (!drivers.empty()) Sdl().SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}
}  // namespace

// The text screen's picture: 80 x 25 cells of 8 x 16 pixels.
constexpr int kTextScreenWidth = 640;
constexpr int kTextScreenHeight = 400;
// The status line: one row of the 8 x 16 font, black on light grey.
constexpr int kStatusHeight = 16;
constexpr uint8_t kStatusInk = 0;
constexpr uint8_t kStatusPaper = 7;

struct SdlDriver::Window {
  // A streaming texture of one picture size: the graphics screen's and the text screen's are
  // both made when the window opens, so that running short of memory later cannot leave the
  // window without a picture.
  struct Texture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
  };

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::array<Texture, 2> textures{};
  const Texture* shown = nullptr;
  int scale = 1;
  int statusHeight = 0;  // rows of pixels below the picture for its status line
  uint32_t id = 0;
  // The picture in the texture's format. Taken with malloc, whose failure is an answer, where
  // operator new's would end the process as the program's own run-time error.
  std::unique_ptr<uint32_t, decltype(&std::free)> argb{nullptr, &std::free};
  size_t argbCount = 0;

  ~Window() {
    for (const Texture& t : textures)
      if (t.texture) Sdl().DestroyTexture(t.texture);
    if (renderer) Sdl().DestroyRenderer(renderer);
    if (window) Sdl().DestroyWindow(window);
  }

  // False when SDL or the memory cannot give the texture and pixels of a picture this size.
  bool Prepare(size_t slot, int width, int height) {
    Texture& t = textures[slot];
    t.texture = Sdl().CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, height);
    if (t.texture == nullptr) return false;
    t.width = width;
    t.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count > argbCount) {
      argb.reset(static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t))));
      argbCount = argb ? count : 0;
    }
    return argb != nullptr;
  }

  void Redraw() {
    Sdl().SetRenderDrawColor(renderer, 0, 0, 0, 255);
    Sdl().RenderClear(renderer);
    if (shown) Sdl().RenderCopy(renderer, shown->texture, nullptr, nullptr);
    Sdl().RenderPresent(renderer);
  }
};

namespace {

// The status line's strip, below the picture: the text in the 8 x 16 font from its left edge,
// as many characters as the picture is wide.
void DrawStatusLine(const Picture& picture, uint32_t* strip) {
  const uint32_t ink = 0xFF000000u | picture.palette[kStatusInk];
  const uint32_t paper = 0xFF000000u | picture.palette[kStatusPaper];
  const auto width = static_cast<size_t>(picture.width);
  std::fill(strip, strip + width * kStatusHeight, paper);
  const size_t shown = std::min(picture.status.size(), width / 8);
  for (size_t i = 0; i < shown; ++i) {
    const Glyph8x16& glyph = kFont8x16[static_cast<uint8_t>(picture.status[i])];
    for (size_t y = 0; y < kStatusHeight; ++y) {
      for (size_t x = 0; x < 8; ++x)
        if ((glyph[y] >> (7 - x)) & 1) strip[y * width + i * 8 + x] = ink;
    }
  }
}

}  // namespace

int FittingScale(int requested, int baseWidth, int baseHeight, int screenWidth, int screenHeight) {
  if (screenWidth <= 0 || screenHeight <= 0 || baseWidth <= 0 || baseHeight <= 0)
    return std::max(requested, 1);
  const int fits = std::max(1, std::min(screenWidth / baseWidth, screenHeight / baseHeight));
  return requested <= 0 ? fits : std::min(requested, fits);
}

SdlDriver::SdlDriver(int scale, std::string title, std::ostream* err)
    : requestedScale_(std::max(scale, 0)), title_(std::move(title)), err_(err) {}

SdlDriver::~SdlDriver() {
  Close();
}

int SdlDriver::Scale() const {
  return window_ ? window_->scale : 0;
}

bool SdlDriver::Open(int width, int height, std::string* error) {
  if (window_) return true;
  // SDL's video is started once and left running until the process ends: quitting it unloads
  // the X libraries, which then leave their caches behind; a second window reuses it.
  // Ctrl-C and SIGTERM keep ending the process at once, as for any command-line program, instead
  // of becoming a quit event that only the next key wait would see.
  if (LoadSdl(error) == nullptr) return false;
  Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!Sdl().WasInit(SDL_INIT_VIDEO)) AskForAVisibleDriver();
  if (!Sdl().WasInit(SDL_INIT_VIDEO) && Sdl().InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = Sdl().GetError();
    return false;
  }
  auto window = std::make_unique<Window>();
  // The window must also hold the 640 x 400 text screen, and the status line below either.
  const int statusHeight = statusLine_ ? kStatusHeight : 0;
  const int baseWidth = std::max(width, kTextScreenWidth);
  const int baseHeight = std::max(height, kTextScreenHeight) + statusHeight;
  SDL_Rect usable{};
  if (Sdl().GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const int scale = FittingScale(requestedScale_, baseWidth, baseHeight, usable.w, usable.h);
  if (requestedScale_ > scale) {
    std::ostream& err = err_ ? *err_ : std::cerr;
    err << "zirore: --scale " << requestedScale_ << " does not fit the screen (" << usable.w << "x"
        << usable.h << "); using --scale " << scale << '\n';
  }
  window->scale = scale;
  // The window's own framebuffer, drawn by SDL's software renderer: no OpenGL context, which
  // costs time at start and memory that a limit may not allow. A user's SDL_RENDER_DRIVER or
  // SDL_FRAMEBUFFER_ACCELERATION still wins.
  Sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Sdl().SetHint(SDL_HINT_RENDER_DRIVER, "software");
  window->window =
      Sdl().CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         baseWidth * scale, baseHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window->window == nullptr) {
    if (error) *error = Sdl().GetError();
    return false;
  }
  // Below its base size the picture would be cut.
  Sdl().SetWindowMinimumSize(window->window, baseWidth, baseHeight);
  window->renderer = Sdl().CreateRenderer(window->window, -1, 0);
  if (window->renderer == nullptr)
    window->renderer = Sdl().CreateRenderer(window->window, -1, SDL_RENDERER_SOFTWARE);
  if (window->renderer == nullptr) {
    if (error) *error = Sdl().GetError();
    return false;
  }
  window->statusHeight = statusHeight;
  if (!window->Prepare(0, width, height + statusHeight) ||
      !window->Prepare(1, kTextScreenWidth, kTextScreenHeight + statusHeight)) {
    if (error) *error = "not enough memory for the window's picture";
    return false;
  }
  Sdl().StopTextInput();
  // Events of an earlier window (SDL's queue outlives it) are not for this one.
  Sdl().PumpEvents();
  Sdl().FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  window->id = Sdl().GetWindowID(window->window);
  window_ = std::move(window);
  window_->Redraw();
  return true;
}

void SdlDriver::Close() {
  window_.reset();
}

void SdlDriver::Present(const Picture& picture) {
  if (!window_ || picture.width <= 0 || picture.height <= 0) return;
  Window& w = *window_;
  const int height = picture.height + w.statusHeight;
  Window::Texture* texture = nullptr;
  for (Window::Texture& t : w.textures)
    if (t.texture && t.width == picture.width && t.height == height) texture = &t;
  if (texture == nullptr) {
    // A size the window did not open with: made in place of the second texture.
    Window::Texture& spare = w.textures[1];
    if (spare.texture) Sdl().DestroyTexture(spare.texture);
    spare = Window::Texture{};
    if (&spare == w.shown) w.shown = nullptr;
    if (!w.Prepare(1, picture.width, height)) return;
    texture = &spare;
  }
  if (w.shown != texture) {
    // A picture smaller than the window (the text screen in a larger mode) stands in its
    // middle, at the same whole-number scale. The mouse's positions come in its pixels.
    Sdl().RenderSetLogicalSize(w.renderer, picture.width, height);
    Sdl().RenderSetIntegerScale(w.renderer, SDL_TRUE);
  }
  const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  const size_t total = static_cast<size_t>(picture.width) * static_cast<size_t>(height);
  uint32_t* argb = w.argb.get();
  if (argb == nullptr || total > w.argbCount) return;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t index = i < picture.pixels.size() ? picture.pixels[i] : 0;
    argb[i] = 0xFF000000u | picture.palette[index & 15u];
  }
  if (w.statusHeight > 0) DrawStatusLine(picture, argb + count);
  Sdl().UpdateTexture(texture->texture, nullptr, argb,
                      picture.width * static_cast<int>(sizeof(uint32_t)));
  w.shown = texture;
  w.Redraw();
}

DisplayEnd SdlDriver::End() const {
  DisplayEnd end;
  if (closed_) end.cause = DisplayEnd::Cause::Closed;
  return end;
}

bool SdlDriver::WaitKey(BiosKey* key, int timeoutMs) {
  const uint64_t start = window_ ? Sdl().GetTicks64() : 0;
  for (;;) {
    int left = timeoutMs;
    if (timeoutMs > 0) {
      const uint64_t elapsed = Sdl().GetTicks64() - start;
      left = elapsed >= static_cast<uint64_t>(timeoutMs)
                 ? 0
                 : static_cast<int>(static_cast<uint64_t>(timeoutMs) - elapsed);
    }
    InputEvent event;
    if (!WaitInput(&event, left)) return false;
    if (!event.isPointer) {
      *key = event.key;
      return true;
    }
  }
}

bool SdlDriver::WaitInput(InputEvent* input, int timeoutMs) {
  if (!window_ || closed_) return false;
  const uint64_t start = Sdl().GetTicks64();
  for (;;) {
    SDL_Event event;
    if (timeoutMs < 0) {
      if (!Sdl().WaitEvent(&event)) return false;
    } else {
      const uint64_t elapsed = Sdl().GetTicks64() - start;
      if (elapsed >= static_cast<uint64_t>(timeoutMs)) {
        // Out of time, or a status check: look at what is queued, without waiting.
        if (!Sdl().PollEvent(&event)) return false;
      } else if (!Sdl().WaitEventTimeout(
                     &event, static_cast<int>(static_cast<uint64_t>(timeoutMs) - elapsed))) {
        continue;  // the loop's clock decides when the time is up
      }
    }
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        return false;
      case SDL_WINDOWEVENT:
        if (!window_ || event.window.windowID != window_->id) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          closed_ = true;
          return false;
        }
        if (window_ && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
          window_->Redraw();
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
          *input = InputEvent{};
          input->isPointer = true;
          input->pointer.located = false;
          return true;
        }
        break;
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEWHEEL:
        if (!window_ || event.motion.windowID != window_->id) break;
        if (PointerOf(event, (Sdl().GetModState() & KMOD_CTRL) != 0, &input->pointer)) {
          input->isPointer = true;
          return true;
        }
        break;
      case SDL_KEYDOWN: {
        if (!window_ || event.key.windowID != window_->id) break;
        BiosKey translated;
        if (TranslateKeyStroke(StrokeOf(event.key.keysym), &translated)) {
          *input = InputEvent{};
          input->key = translated;
          return true;
        }
        break;
      }
      default:
        break;
    }
  }
}
