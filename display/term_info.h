#pragma once

#include <string>

// The number of colours terminfo gives for the terminal type `term` (its "colors" capability);
// 0 when the type is unknown or says nothing.
int TerminfoColors(const std::string& term);
