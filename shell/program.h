#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The whole program: the launcher options, the platform they describe, and the viewer run on
// it. `args` are the arguments after the program name. Returns the exit code: 0, 1 as the
// viewer defines them, 2 for a launcher error. Console output goes to `out`, error lines to
// `err`.
int RunProgram(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err);
