#pragma once

#include <string>

#include "host/sector_source.h"
#include "image/mbr.h"

// What the start of a volume shows it to be when it is a file system the program does not read:
// the refusal text without the path ("an NTFS volume (zirore reads FAT12, FAT16, FAT32 and
// exFAT)", and likewise ext2/ext3/ext4 and ISO 9660). Empty when the bytes may hold a FAT or
// exFAT volume; the program's own reading then decides, as DOS would.
std::string ForeignVolume(SectorSource& source, const VolumeExtent& extent);

// True when the start of a volume shows nothing of a FAT boot sector: no jump (E9h or EBh) at
// byte 0 and no layout in its parameter block that DOS could use. A damaged FAT boot sector
// keeps one of the two, and the program's own reading then finds it unusable, as DOS would.
// False when the start cannot be read: a read failure is no finding.
bool ShowsNoFatVolume(SectorSource& source, const VolumeExtent& extent);

// True when the volume's boot sector carries exFAT's name.
bool HoldsExfat(SectorSource& source, const VolumeExtent& extent);

// True when the source holds no byte but zero. Holes of a sparse file are skipped without
// reading; of the data, at most the first `limitBytes` are read, and a source whose first
// `limitBytes` are zeros but which goes on counts as not all zeros.
bool AllZeros(SectorSource& source, uint64_t limitBytes);
