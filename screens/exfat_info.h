#pragma once

#include "map/exfat_drive.h"

class TextConsole;

// "Boot sector info" of an exFAT drive, in the information screen's two-column style: the boot
// region's fields, where the allocation bitmap and up-case table lie, and which boot region was
// read. Writes into the console's current window from its cursor, one line per field, every
// line ended: 19 lines, each at most 37 characters for any value the fields can hold, so that
// from column 43 and row 3 it fits the right half of 80 x 25 without reaching the last column.
void WriteExfatBootRegion(TextConsole& console, const ExfatDrive& exfat);
