#pragma once

#include <string>

#include "platform/dos_services.h"
#include "platform/launcher.h"

// Opens every --drive PATH read-only, finds the FAT volume in it (the whole PATH, or a
// partition of the table in its sector 0) and mounts it; applies --cd. False with one line for
// standard error when a PATH cannot be opened or holds no such partition.
bool MountDrives(const LaunchOptions& options, DosServices& dos, std::string* error);
