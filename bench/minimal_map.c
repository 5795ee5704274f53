/* The floor for the whole-run benchmark: a minimal C program that does what a headless run of
 * zirore does on a FAT16 or FAT32 volume and no more. It reads the boot sector, the whole first
 * FAT in one pread, the root directory (FAT16: the fixed area; FAT32: the root cluster's chain)
 * and every directory below it (following their chains, each cluster once), and paints the map
 * of the first clusters in 2 x 2 blocks into a 640 x 480 buffer of one byte per pixel, coloured
 * by the state of its entry.
 *
 * Usage: minimal_map [-n | -m] IMAGE   (exit code 0, and the number of entries read on stdout)
 *   -n  no directory is read but a FAT12/16 fixed root: what the start, the FAT and the map cost
 *   -m  the directory clusters are read through a read-only mapping of the image, not copied
 *       by pread: the least that going over every directory entry costs */

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t le32(const uint8_t* p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }

static int fat32;
static void* fat;
static uint32_t next(uint32_t c) {
  return fat32 ? ((const uint32_t*)fat)[c] & 0x0FFFFFFF : ((const uint16_t*)fat)[c];
}

int main(int argc, char** argv) {
  const int rootOnly = argc == 3 && strcmp(argv[1], "-n") == 0;
  const int mapped = argc == 3 && strcmp(argv[1], "-m") == 0;
  if (argc != 2 && !rootOnly && !mapped) return 2;
  int fd = open(argv[argc - 1], O_RDONLY);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0) return 1;
  const uint8_t* image = NULL;
  if (mapped) {
    image = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (image == MAP_FAILED) return 1;
  }
  uint8_t boot[512];
  if (pread(fd, boot, sizeof boot, 0) != (ssize_t)sizeof boot) return 1;
  const uint32_t bps = le16(boot + 11), spc = boot[13], reserved = le16(boot + 14);
  const uint32_t fats = boot[16], roots = le16(boot + 17);
  fat32 = le16(boot + 22) == 0;
  const uint32_t spf = fat32 ? le32(boot + 36) : le16(boot + 22);
  uint32_t total = le16(boot + 19);
  if (total == 0) total = le32(boot + 32);
  if (bps == 0 || spc == 0 || spf == 0) return 1;
  const uint32_t rootStart = reserved + fats * spf, rootSectors = roots * 32 / bps;
  const uint32_t dataStart = rootStart + rootSectors;
  const uint32_t clusters = (total - dataStart) / spc, last = clusters + 1;
  const uint32_t endMark = fat32 ? 0x0FFFFFF0 : 0xFFF0;
  if ((uint64_t)(last + 1) * (fat32 ? 4 : 2) > (uint64_t)spf * bps) return 1;

  fat = malloc((size_t)spf * bps);
  if (pread(fd, fat, (size_t)spf * bps, (off_t)reserved * bps) != (ssize_t)spf * bps) return 1;

  /* Directories: a stack of directory start clusters (on FAT16 the fixed root first). */
  uint8_t* seen = calloc(last + 1, 1);
  uint32_t* stack = malloc(sizeof(uint32_t) * (last + 2));
  size_t depth = 0, entries = 0;
  const size_t clusterBytes = (size_t)spc * bps;
  uint8_t* buffer = malloc(rootSectors * bps > clusterBytes ? rootSectors * bps : clusterBytes);
  if (fat32) {
    stack[depth++] = le32(boot + 44);
  } else {
    if (pread(fd, buffer, (size_t)rootSectors * bps, (off_t)rootStart * bps) < 0) return 1;
    for (size_t at = 0; at < (size_t)rootSectors * bps && buffer[at] != 0; at += 32) {
      if (buffer[at] == 0xE5 || (buffer[at + 11] & 0x08)) continue;
      ++entries;
      const uint32_t start = le16(buffer + at + 26);
      if ((buffer[at + 11] & 0x10) && start >= 2 && start <= last) stack[depth++] = start;
    }
  }
  while (!rootOnly && depth > 0) {
    for (uint32_t c = stack[--depth]; c >= 2 && c <= last && !seen[c]; c = next(c)) {
      seen[c] = 1;
      const uint64_t offset = (dataStart + (uint64_t)(c - 2) * spc) * bps;
      if (mapped) {
        if (offset + clusterBytes > (uint64_t)st.st_size) return 1;
        buffer = (uint8_t*)image + offset;
      } else if (pread(fd, buffer, clusterBytes, (off_t)offset) < 0) {
        return 1;
      }
      int end = 0;
      for (size_t at = 0; at < clusterBytes; at += 32) {
        if (buffer[at] == 0) { end = 1; break; }
        if (buffer[at] == 0xE5 || buffer[at] == '.' || (buffer[at + 11] & 0x08)) continue;
        ++entries;
        uint32_t start = le16(buffer + at + 26);
        if (fat32) start |= (uint32_t)le16(buffer + at + 20) << 16;
        if ((buffer[at + 11] & 0x10) && start >= 2 && start <= last && depth <= last)
          stack[depth++] = start;
      }
      if (end || next(c) >= endMark) break;
    }
  }

  /* The map: 2 x 2 blocks, 318 columns beside a 4-pixel indicator. */
  static const uint8_t colors[5] = {1, 8, 4, 14, 10};
  uint8_t* screen = calloc(640 * 480, 1);
  const uint32_t columns = 636 / 2, rows = 480 / 2;
  const uint32_t bad = endMark + 7;
  for (uint32_t c = 0; c <= last && c < columns * rows; ++c) {
    const uint32_t v = next(c);
    const int state = c < 2 ? 1 : v == 0 ? 0 : v > bad ? 3 : v == bad ? 2 : v >= endMark ? 1 : 4;
    uint8_t* p = screen + (c / columns) * 2 * 640 + (c % columns) * 2;
    p[0] = p[1] = p[640] = p[641] = colors[state];
  }
  printf("%zu entries, %u\n", entries, screen[1000]);
  return 0;
}
