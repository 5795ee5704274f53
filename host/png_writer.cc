#include "host/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstring>

bool PngWriter::EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                              std::span<const uint32_t> palette, std::vector<uint8_t>* png,
                              std::string* error) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const size_t entries = std::clamp<size_t>(palette.size(), 1, 256);
  std::vector<uint8_t> colormap;
  colormap.reserve(entries * 3);
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t rgb = i < palette.size() ? palette[i] : 0;
    colormap.push_back(static_cast<uint8_t>(rgb >> 16));
    colormap.push_back(static_cast<uint8_t>(rgb >> 8));
    colormap.push_back(static_cast<uint8_t>(rgb));
  }
  std::vector<uint8_t> indices(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  std::copy_n(pixels.begin(), std::min(pixels.size(), indices.size()), indices.begin());
  for (uint8_t& index : indices)
    if (index >= entries) index = static_cast<uint8_t>(entries - 1);

  // libpng's simplified interface keeps its error handling (setjmp) inside itself. With a
  // colour map of at most 16 entries it packs the pixels into 4, 2 or 1 bits.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(entries);
  // The bound holds whatever the compression achieves, so one pass encodes the picture.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  png->assign(size, 0);
  if (!png_image_write_to_memory(&image, png->data(), &size, 0, indices.data(), 0,
                                 colormap.data())) {
    if (error) *error = std::string("cannot encode the picture: ") + image.message;
    png_image_free(&image);
    png->clear();
    return false;
  }
  png->resize(size);
  return true;
}
