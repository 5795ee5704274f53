// Writes the volume fuzzer's inputs out as image files, so that whole runs of two builds can be
// compared on them (bench/same_answers.sh): each input file given, then every seed volume.
//
// Usage: zirore_write_volume_inputs DIRECTORY [INPUT...]
// Writes DIRECTORY/corpus_NAME.img for each input and DIRECTORY/seed_NAME.img for each seed,
// sparse where the input holds zeros, and prints each image with the partition the input picks
// (0: the first FAT partition).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"

namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t wrote = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(wrote));
    offset += static_cast<uint64_t>(wrote);
  }
  return true;
}

// The pieces' bytes where the image is held as pieces over zeros; else every byte read.
bool WriteImage(const std::vector<uint8_t>& input, const std::filesystem::path& path) {
  const VolumeInput volume = DecodeVolume(input);
  if (!volume.source) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const uint64_t size = volume.source->Size();
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (const auto* pieces = dynamic_cast<const PieceSource*>(volume.source.get())) {
    for (const PieceSource::Piece& piece : pieces->Pieces()) {
      for (uint64_t at = 0; ok && at < piece.length && piece.offset + at < size;
           at += piece.bytes.size()) {
        const uint64_t count =
            std::min<uint64_t>({piece.bytes.size(), piece.length - at, size - piece.offset - at});
        ok = WriteAll(fd, std::span(piece.bytes).first(static_cast<size_t>(count)),
                      piece.offset + at);
      }
    }
  } else {
    std::vector<uint8_t> buffer(size_t{1} << 20);
    for (uint64_t at = 0; ok && at < size; at += buffer.size()) {
      const auto count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
      const std::span<uint8_t> bytes = std::span(buffer).first(count);
      ok = volume.source->ReadAt(at, bytes) && WriteAll(fd, bytes, at);
    }
  }
  ok = close(fd) == 0 && ok;
  if (ok) std::printf("%s %d\n", path.c_str(), volume.Partition());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zirore_write_volume_inputs DIRECTORY [INPUT...]\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path input(argv[i]);
    std::ifstream file(input, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    const std::filesystem::path image = folder / ("corpus_" + input.filename().string() + ".img");
    if (!file.bad() && WriteImage(bytes, image)) continue;
    std::fprintf(stderr, "zirore_write_volume_inputs: cannot write %s\n", image.c_str());
    ok = false;
  }
  std::vector<SeedVolume> seeds = SeedVolumes();
  for (SeedVolume& seed : Fat32SeedVolumes()) seeds.push_back(std::move(seed));
  for (const SeedVolume& seed : seeds) {
    const std::filesystem::path image = folder / ("seed_" + seed.name + ".img");
    if (WriteImage(seed.input, image)) continue;
    std::fprintf(stderr, "zirore_write_volume_inputs: cannot write %s\n", image.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
