#pragma once

#include <cstdint>

// The width of a volume's FAT entries, decided once where the volume is read.
enum class FatType : uint8_t { Fat12, Fat16, Fat32 };
