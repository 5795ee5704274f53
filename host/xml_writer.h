#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

// An XML document written to a stream through libxml2's text writer, which is loaded when the
// first document is begun (it brings ICU's tables with it, which no other run needs). Texts and
// attribute values are escaped by the writer; they must be UTF-8 of characters XML allows. A
// call that fails leaves the writer failed, the calls after it doing nothing: Finish tells.
class XmlWriter {
 public:
  // Begins the document (the XML declaration, indented by two blanks, values in single quotes).
  explicit XmlWriter(std::ostream& out);
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  void Start(const char* name);
  void Attribute(const char* name, const std::string& value);
  void End();
  // An element holding text, with one attribute when `attribute` is given.
  void Element(const char* name, const std::string& text, const char* attribute = nullptr,
               const std::string& value = {});
  void Element(const char* name, uint64_t number) { Element(name, std::to_string(number)); }
  // Ends the document and writes out what is held; false with a reason when something failed
  // (the library could not be loaded, the stream refused the bytes).
  [[nodiscard]] bool Finish(std::string* reason);

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  void* writer_ = nullptr;
  bool ok_ = false;
  std::string error_;
};
