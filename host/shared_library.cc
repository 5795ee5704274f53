/*
 * Wraps the dynamic loader: Open makes the shared owner of a handle, Address serves Find's
 * lookups, and the destructor closes the handle.
 */
#include "host/shared_library.h"

#include <dlfcn.h>

std::shared_ptr<SharedLibrary> SharedLibrary::Open(const std::string& name, std::string* error,
                                                   bool keepLoaded) {
  // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
  if (handle == nullptr) {
    if (error) *error = "the library " + name + " cannot be loaded (is it installed?)";
    return nullptr;
  }
  return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() {
  (void)::dlclose(handle_);
}

void* SharedLibrary::Address(const char* symbol) const {
  return ::dlsym(handle_, symbol);
}
