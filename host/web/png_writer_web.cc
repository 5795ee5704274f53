/*
 * Encodes indexed pictures as PNG for the web page, by expanding them to RGBA and handing them to
 * the browser. EncodeIndexed does this for a picture given whole. PngRowWriter gathers the rows of
 * successive WriteRows calls in memory, and Finish passes them through EncodeIndexed and the
 * result to the sink in one call.
 */
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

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
    // Values out of range are mapped, not refused: a missing pixel counts as index 0, and with 3
    // palette entries a pixel of 7 becomes 2. With an empty palette even index 0 lies outside it,
    // which gives black.
    const size_t index = std::min<size_t>(i < pixels.size() ? pixels[i] : 0, entries - 1);
    const uint32_t rgb = index < palette.size() ? palette[index] : 0;
    // Palette values are 0xRRGGBB: 0x336699 becomes the bytes 33 66 99 FF, and bits above the
    // lower 24 are dropped.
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

// The browser encodes a whole picture: the rows are gathered, and encoded at the end.
struct PngRowWriter::Encoder {
  int width = 1;
  int height = 1;
  std::vector<uint32_t> palette;
  Sink sink;
  std::vector<uint8_t> pixels;
};

PngRowWriter::PngRowWriter(int width, int height, std::span<const uint32_t> palette, Sink sink)
    : encoder_(std::make_unique<Encoder>()) {
  encoder_->width = std::max(width, 1);
  encoder_->height = std::max(height, 1);
  encoder_->palette.assign(palette.begin(), palette.end());
  encoder_->sink = std::move(sink);
}

PngRowWriter::~PngRowWriter() = default;

bool PngRowWriter::WriteRows(std::span<const uint8_t> pixels, std::string*) {
  Encoder& e = *encoder_;
  const auto width = static_cast<size_t>(e.width);
  const size_t whole = width * static_cast<size_t>(e.height);
  const size_t start = e.pixels.size();
  // Each call is filled up to whole rows with index 0 and cut at the picture's size: with a width
  // of 10, 25 pixels take 30 places, the last 5 zero. So the next call starts at the beginning of
  // a row.
  e.pixels.resize(std::min(whole, start + (pixels.size() + width - 1) / width * width), 0);
  std::copy_n(pixels.begin(), std::min(pixels.size(), e.pixels.size() - start),
              e.pixels.begin() + static_cast<ptrdiff_t>(start));
  return true;
}

bool PngRowWriter::Finish(std::string* error) {
  Encoder& e = *encoder_;
  std::vector<uint8_t> png;
  return PngWriter::EncodeIndexed(e.width, e.height, e.pixels, e.palette, &png, error) &&
         e.sink(png, error);
}
