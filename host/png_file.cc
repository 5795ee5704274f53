#include <string>
#include <vector>

#include "host/png_writer.h"

// Apart from the encoding, which is libpng's in the program and the browser's in the page.
OutputStatus PngWriter::WriteIndexed(const std::string& path, int width, int height,
                                     std::span<const uint8_t> pixels,
                                     std::span<const uint32_t> palette,
                                     std::span<const FileIdentity> reading, std::string* error) {
  std::vector<uint8_t> png;
  if (!EncodeIndexed(width, height, pixels, palette, &png, error)) return OutputStatus::Failed;
  return WriteOutputFile(path, png, reading, error);
}
