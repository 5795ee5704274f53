#pragma once

#include <ostream>
#include <string>

#include "report/report_options.h"
#include "report/report_volume.h"

// The contents of the volume's files: one file to standard output (--cat), every file of the
// tree (--extract DIR) or the deleted files that can come back (--extract-deleted DIR) written
// under a directory. Nothing is written outside DIR and no existing file is replaced: names
// from the image are made safe (report/safe_names.h) and numbered when taken. The first file
// that cannot be written ends the run with one line on `err` naming it and why.

// Runs what `options` asks of the contents; the exit code: 0 done, 1 a file that cannot be
// read, found or written. Progress goes to `err` only when `progress`.
int RunContents(const ReportOptions& options, ReportVolume& volume, bool progress,
                std::ostream& out, std::ostream& err);
