#pragma once

#include <cstdint>

// The width of a volume's FAT entries, decided once where the volume is read. exFAT's FAT has
// FAT32's 32-bit entries, read as FAT32's are; its allocation bitmap decides what is free.
enum class FatType : uint8_t { Fat12, Fat16, Fat32, ExFat };
