#pragma once

#include <memory>
#include <string>

// A shared library loaded on first need, with its symbols kept to itself (RTLD_LOCAL): the
// container libraries each carry their own copies of the same support libraries, of different
// years, and loaded side by side into one scope they would call each other's. Unloaded when the
// last holder lets it go.
class SharedLibrary {
 public:
  // nullptr with one line naming the library when it cannot be loaded. `keepLoaded`: the
  // library stays in the process after the last holder lets it go, for one whose tables, made
  // once, live as long as the process does.
  static std::shared_ptr<SharedLibrary> Open(const std::string& name, std::string* error,
                                             bool keepLoaded = false);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  // Sets `*function` to the library's `symbol`; false when it has none.
  template <typename Function>
  [[nodiscard]] bool Find(const char* symbol, Function* function) const {
    *function = reinterpret_cast<Function>(Address(symbol));
    return *function != nullptr;
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Address(const char* symbol) const;
  void* handle_;
};
