/*
 * Maps the report enums and the attribute bits to the fixed words and letters that the reports
 * print.
 */
#include "report/report_items.h"

const char* ReportStateName(ReportState state) {
  switch (state) {
    case ReportState::Free:
      return "free";
    case ReportState::Reserved:
      return "reserved";
    case ReportState::Bad:
      return "bad";
    case ReportState::LastInFile:
      return "last_in_file";
    case ReportState::Used:
      return "used";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new state is not handled.
  return "";
}

const char* ReportAreaName(ReportArea area) {
  switch (area) {
    case ReportArea::Boot:
      return "boot";
    case ReportArea::Fat:
      return "fat";
    case ReportArea::Root:
      return "root";
    case ReportArea::Data:
      return "data";
    case ReportArea::Beyond:
      return "beyond";
  }
  return "";
}

// Unset bits leave no gap, so 21h gives "RA"; bits 40h and 80h are ignored.
std::string AttributeLetters(uint8_t attributes) {
  std::string letters;
  for (size_t i = 0; i < 6; ++i) {
    if ((attributes & kAttributeBits[i]) != 0) letters += kAttributeLetters[i];
  }
  return letters;
}
