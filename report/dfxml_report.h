#pragma once

#include <iosfwd>
#include <span>

#include "report/file_digests.h"
#include "report/report_volume.h"

// --report dfxml: the volume's files as a DFXML document in the form fiwalk -X writes: the
// source image, the volume with its offset and block size, then a fileobject for every entry
// of the tree (directories too) and every deleted entry, with its full path, size, whether it
// is allocated, its times with their precision, its byte runs (file, file-system and image
// offsets) and, with `digests`, the digests of its bytes. Written through libxml2's writer,
// every name made valid XML whatever bytes the image holds.

// Writes the document to `out`; the exit code: 0 written, 1 when a file could not be read for
// its digests (each told once on `err`, the document still whole) or the XML library failed.
// Progress of the hashing goes to `err` only when `progress`.
int WriteDfxml(ReportVolume& volume, std::span<const DigestKind> digests, bool progress,
               std::ostream& out, std::ostream& err);
