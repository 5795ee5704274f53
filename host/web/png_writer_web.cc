#include <algorithm>
#include <cstdlib>

#include "host/png_writer.h"

// The page's side, in web/library.js: the browser's canvas encodes the picture. It returns the
// PNG in memory from malloc, its size in *size, or null with the browser's reason in *reason
// (from malloc too).
extern "C" uint8_t* zirore_page_encode_png(const uint8_t* rgba, int width, int height, int* size,
                                           char** reason);

bool PngWriter::EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                              std::span<const uint32_t> palette, std::vector<uint8_t>* png,
                              std::string* error) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const size_t entries = std::clamp<size_t>(palette.size(), 1, 256);
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t index = std::min<size_t>(i < pixels.size() ? pixels[i] : 0, entries - 1);
    const uint32_t rgb = index < palette.size() ? palette[index] : 0;
    rgba[4 * i] = static_cast<uint8_t>(rgb >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(rgb >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(rgb);
    rgba[4 * i + 3] = 0xFF;
  }
  int size = 0;
  char* reason = nullptr;
  uint8_t* encoded = zirore_page_encode_png(rgba.data(), width, height, &size, &reason);
  if (encoded == nullptr) {
    if (error) *error = std::string("cannot encode the picture: ") + (reason ? reason : "");
    std::free(reason);
    png->clear();
    return false;
  }
  png->assign(encoded, encoded + size);
  std::free(encoded);
  return true;
}
