#pragma once

#include <vector>

#include "analysis/damage.h"
#include "host/sector_source.h"

// The faults of the partition table of an image, as `sgdisk -v` names them: a GPT copy that is
// damaged (and the other used), a partition that reaches past the image's end, partitions that
// overlap. Nothing for an image without a partition table or one that cannot be read.
std::vector<Damage> PartitionDamage(SectorSource& image);
