// Writes the volumes of the golden snaps into a directory, one image file each (sparse where it
// is zeros), and prints one line per image: its name, the launcher's drive suffix and options
// that mount it as the program's tests do ("@2", "--dos-version 3.30"), and clusters to query.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/hostile/damaged_volumes.h"

namespace {

bool WriteDecoded(const std::string& path, const std::vector<uint8_t>& input) {
  const VolumeInput volume = DecodeVolume(input);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(volume.source->Size())) == 0;
  auto put = [&](uint64_t offset, std::span<const uint8_t> bytes) {
    for (size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n =
          ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n <= 0) ok = false;
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  };
  if (const auto* memory = dynamic_cast<const MemorySource*>(volume.source.get())) {
    put(0, memory->Bytes());
  } else if (const auto* pieces = dynamic_cast<const PieceSource*>(volume.source.get())) {
    for (const PieceSource::Piece& piece : pieces->Pieces()) {
      const uint64_t end = std::min(piece.offset + piece.length, volume.source->Size());
      for (uint64_t at = piece.offset; at < end; at += piece.bytes.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.bytes.size(), end - at));
        put(at, std::span(piece.bytes).first(n));
      }
    }
  }
  return ::close(fd) == 0 && ok;
}

// The launcher options that mount an input as the fuzzer's walk does; "" when only a DOS whose
// figures disagree with the boot sector shows it (the program has no such DOS).
bool MountOptions(const std::vector<uint8_t>& input, std::string* suffix, std::string* options) {
  const VolumeInput volume = DecodeVolume(input);
  if (volume.SkewedDos()) return false;
  *suffix = volume.Partition() > 0 ? "@" + std::to_string(volume.Partition()) : "";
  *options = volume.OldDos() ? "--dos-version 3.30" : "";
  if (volume.Monochrome()) *options += std::string(options->empty() ? "" : " ") + "/M";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zirore_golden_volumes DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  auto emit = [&](const std::string& name, const std::vector<uint8_t>& input,
                  const char* queries = "") {
    std::string suffix, options;
    if (!MountOptions(input, &suffix, &options)) return;
    if (!WriteDecoded(dir + "/" + name + ".img", input)) {
      std::fprintf(stderr, "zirore_golden_volumes: cannot write %s\n", name.c_str());
      ok = false;
      return;
    }
    std::printf("%s|%s|%s|%s\n", name.c_str(), suffix.c_str(), options.c_str(), queries);
  };
  // Clusters to ask about: used, bad, lost, the last and past it.
  emit("sample", EncodeVolume(MakeSampleDisk().Bytes(), 0, 0),
       "2 3 10 100 2300 2400 2500 2848 2849");
  for (const uint32_t clusters : {2000u, 20000u}) {
    emit("pattern" + std::to_string(clusters),
         EncodeVolume(MakePatternVolume(clusters).image.Bytes(), 0, 0));
  }
  for (const SeedVolume& seed : SeedVolumes()) emit("seed_" + seed.name, seed.input);
  for (const DamagedVolume& volume : DamagedVolumes()) {
    if (volume.wholeProgram) emit("damaged_" + volume.name, volume.input);
  }
  return ok ? 0 : 1;
}
