#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "pc/dos_services.h"
#include "report/report_options.h"

// What a run from the shell takes of its command line beside the report options.
struct ReportLaunch {
  std::vector<std::string> programArguments;  // the file specification and /S, /M, ...
  bool longNames = false;                     // --long-names: file specifications match long names
};

// Answers the report options from the shell, opening no display: reads the volume of the
// current drive (or of the drive the file specification names) once, writes every answer asked
// for to `out` as text or one JSON document, and the picture when --export-map asks for it.
// Returns the exit code: 0 answered, 1 the volume cannot be read (one line on `err`), 2 a usage
// error; a picture that cannot be written is 1 as well, one that may not be (an image being
// read, no regular file: see OutputFile) is refused before anything is read, with 2.
int RunReports(const ReportOptions& options, const ReportLaunch& launch, const DosServices& dos,
               std::ostream& out, std::ostream& err);
