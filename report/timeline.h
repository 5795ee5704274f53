#pragma once

#include <ostream>

#include "host/time_zone.h"
#include "report/entry_filter.h"
#include "report/report_volume.h"

// The volume's entries as a body file, the timeline The Sleuth Kit writes (`fls -m / -r`) and
// `mactime -b` sorts: one line an entry the filter names, live ones in tree order, then the
// deleted ones, "MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime". Names are long
// paths from "/", a deleted entry's followed by " (deleted)" (every entry of a deleted directory
// too), its 8.3 name's deletion mark "_"; control bytes and "|" in a name are "^", so that a
// name stays one field of one line. Times are seconds since 1970, 0 where none is stored or
// the stored one cannot be: a time with its UTC offset (exFAT) as that instant, a local one
// read in `zone`. FAT and exFAT keep no change time (ctime 0); MD5, inode, UID and GID are 0.
// False when a directory could not be read again for deleted entries (the rest written).
[[nodiscard]] bool WriteTimeline(ReportVolume& volume, const EntryFilter& filter,
                                 const TimeZone& zone, std::ostream& out);
