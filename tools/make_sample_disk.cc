// Writes the demonstration floppy image to the path given.

#include <cstdio>

#include "tests/fixtures/sample_disk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_disk IMAGE\n");
    return 2;
  }
  const FatImage image = MakeSampleDisk();
  const std::vector<uint8_t>& bytes = image.Bytes();
  // Binary mode keeps the bytes unchanged on platforms that translate line ends; an existing file
  // is overwritten.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; it also reports
  // errors from flushing.
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
