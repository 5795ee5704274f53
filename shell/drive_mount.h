#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "image/volume_choice.h"
#include "pc/dos_services.h"
#include "shell/launcher.h"

// Mounts the volumes of a run: when no --drive is given, the first program argument that names
// an existing image file or block device (not a drive letter such as A:) is taken out of the
// arguments and mounted, a volume without partition table as A:, the FAT partitions of a
// partitioned disk as C:, D:, ... in DOS's order; then every --drive PATH. Applies --cd. False
// with one line for standard error (exit code 2) when a PATH cannot be opened or holds no
// volume the program can read, or when nothing is mounted and the command line names no drive.
bool MountDrives(LaunchOptions& options, DosServices& dos, std::string* error);
