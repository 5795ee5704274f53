#include "host/shared_library.h"

// The page loads no libraries of the system: a container image says so, as it does on a
// machine without the container's library.
std::shared_ptr<SharedLibrary> SharedLibrary::Open(const std::string& name, std::string* error,
                                                   bool) {
  if (error) *error = "the library " + name + " cannot be loaded in the web page";
  return nullptr;
}

SharedLibrary::~SharedLibrary() {
  (void)handle_;
}

void* SharedLibrary::Address(const char*) const {
  return nullptr;
}
