#pragma once

#include <string_view>

// An option that a layer above the launcher understands; the launcher only takes it out of the
// command line with its value.
struct AddedOption {
  std::string_view name;  // without "--"
  bool takesValue;
};
