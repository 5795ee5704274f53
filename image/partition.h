#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The partitions of a disk as MBR and GPT tables give them, both read into the same values.

enum class TableKind { None, Mbr, Gpt };

// A partition as the program numbers it: MBR primaries 1-4 by slot, logical partitions from 5
// in the order of their chain; GPT entries from 1 by their place in the entry array.
struct Partition {
  int number = 0;
  std::string typeName;   // "FAT16 (06h)", "Linux (83h)", "EFI System", "Basic Data", ...
  uint8_t mbrType = 0;    // the MBR type byte; 0 on GPT
  bool extended = false;  // an MBR extended partition: a container, not a volume
  bool fat = false;       // a type that holds a FAT volume, lettered C:, D:, ... by DOS
  uint64_t offset = 0;    // bytes
  uint64_t length = 0;    // bytes, as the table gives it
};

// A disk's partitions in the order DOS gives letters: primaries first, then logical ones.
struct PartitionTable {
  TableKind kind = TableKind::None;
  std::vector<Partition> partitions;
};
