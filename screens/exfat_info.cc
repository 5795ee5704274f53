/*
 * Turns an exFAT boot region that is already in memory into labelled lines of text. The one public
 * function goes through the fields in a fixed order, small helpers make a string of each value,
 * and each line goes to the console at once. No state is kept between calls; the console's cursor
 * alone carries the position from one line to the next.
 */
#include "screens/exfat_info.h"

#include <string>
#include <string_view>

#include "fs/text_utils.h"
#include "pc/text_console.h"

namespace {

void Field(TextConsole& console, std::string_view label, const std::string& value) {
  console.Write(label);
  console.WriteLn(value);
}

std::string Number(uint64_t value) {
  return std::to_string(value);
}

// The cast keeps the bits, so a value from 80000000h up would reach HexStr as a negative number.
// The serial number avoids this by coming in as two 16-bit halves.
std::string Hex(uint32_t value, int16_t digits) {
  return HexStr(static_cast<int32_t>(value), digits);
}

// Where a stream lies: its first cluster and length in bytes, or that the root names none.
void StreamFields(TextConsole& console, std::string_view clusterLabel, std::string_view lengthLabel,
                  const std::optional<ExfatStream>& stream) {
  Field(console, clusterLabel, stream ? Number(stream->firstCluster) : "(none)");
  Field(console, lengthLabel, stream ? Number(stream->dataLength) : "(none)");
}

}  // namespace

void WriteExfatBootRegion(TextConsole& console, const ExfatDrive& exfat) {
  const ExfatBoot& b = exfat.boot;
  Field(console, "File System:     ", "exFAT");
  Field(console, "Volume Length:   ", Number(b.volumeLength));
  Field(console, "FAT Offset:      ", Number(b.fatOffset));
  Field(console, "FAT Length:      ", Number(b.fatLength));
  Field(console, "# of FATs:       ", Number(b.fatCount));
  Field(console, "Heap Offset:     ", Number(b.clusterHeapOffset));
  Field(console, "Cluster Count:   ", Number(b.clusterCount));
  Field(console, "Root Cluster:    ", Number(b.rootCluster));
  // Serial 1234ABCDh is split into 1234h and ABCDh and shows as 1234-ABCD.
  Field(console, "Serial Number:   ", Hex(b.serial >> 16, 4) + "-" + Hex(b.serial & 0xFFFF, 4));
  // High byte, point, low byte padded to two decimal digits: 0100h gives 1.00.
  Field(console, "Revision:        ",
        Number(b.revision >> 8) + "." + (b.revision % 256 < 10 ? "0" : "") +
            Number(b.revision % 256));
  // The flags with what they mean: the FAT in use, and a volume not cleanly unmounted.
  Field(console, "Volume Flags:    ",
        Hex(b.volumeFlags, 4) + " (FAT " + Number(b.ActiveFat() + 1) +
            (b.Dirty() ? ", dirty)" : ")"));
  Field(console,
        "Percent In Use:  ", b.percentInUse == 0xFF ? "(unknown)" : Number(b.percentInUse));
  Field(console, "Bytes/Sector:    ", Number(b.BytesPerSector()));
  Field(console, "Sectors/Cluster: ", Number(b.SectorsPerCluster()));
  // A stream that is absent still takes its two lines, which keeps the line count fixed.
  StreamFields(console, "Bitmap Cluster:  ", "Bitmap Length:   ", exfat.bitmap);
  StreamFields(console, "Up-case Cluster: ", "Up-case Length:  ", exfat.upcase);
  Field(console, "Boot Region:     ", b.backupUsed ? "backup (main failed)" : "main");
}
