/*
 * Writes an XML document to a C++ stream through libxml2's text writer, whose functions are looked
 * up at run time. The constructor loads the library, ties an output buffer to the stream and
 * starts the document; the element calls then feed the writer, and Finish ends the document and
 * flushes it. ok_ carries the state between them: once false it never returns to true, so callers
 * need only look at the result of Finish.
 */
#include "host/xml_writer.h"

#include <libxml/xmlwriter.h>

#include <ostream>

#include "host/shared_library.h"

#ifndef ZIRORE_LIBXML2
#define ZIRORE_LIBXML2 "libxml2.so.2"
#endif

namespace {

// libxml2 calls this to empty its buffer. A stream in a failed state gives -1, which makes the
// writer call that caused the output fail and so reaches ok_.
int WriteToStream(void* context, const char* bytes, int length) {
  auto* out = static_cast<std::ostream*>(context);
  out->write(bytes, length);
  return *out ? length : -1;
}

const xmlChar* Xml(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

}  // namespace

struct XmlWriter::Library {
  std::shared_ptr<SharedLibrary> handle;
  decltype(&xmlOutputBufferCreateIO) createBuffer = nullptr;
  decltype(&xmlNewTextWriter) newWriter = nullptr;
  decltype(&xmlFreeTextWriter) freeWriter = nullptr;
  decltype(&xmlTextWriterSetIndent) setIndent = nullptr;
  decltype(&xmlTextWriterSetIndentString) setIndentString = nullptr;
  decltype(&xmlTextWriterSetQuoteChar) setQuoteChar = nullptr;
  decltype(&xmlTextWriterStartDocument) startDocument = nullptr;
  decltype(&xmlTextWriterEndDocument) endDocument = nullptr;
  decltype(&xmlTextWriterStartElement) startElement = nullptr;
  decltype(&xmlTextWriterEndElement) endElement = nullptr;
  decltype(&xmlTextWriterWriteAttribute) writeAttribute = nullptr;
  decltype(&xmlTextWriterWriteString) writeString = nullptr;
  decltype(&xmlTextWriterFlush) flush = nullptr;

  bool Load(std::string* error) {
    // libxml2 and ICU keep tables of their own from the first document on, for the process's
    // life: unloaded, they would be left behind.
    handle = SharedLibrary::Open(ZIRORE_LIBXML2, error, true);
    if (!handle) return false;
    // The lookups stop at the first missing name and leave the later pointers null; the writer is
    // then not made and none of them is called.
    const bool found = handle->Find("xmlOutputBufferCreateIO", &createBuffer) &&
                       handle->Find("xmlNewTextWriter", &newWriter) &&
                       handle->Find("xmlFreeTextWriter", &freeWriter) &&
                       handle->Find("xmlTextWriterSetIndent", &setIndent) &&
                       handle->Find("xmlTextWriterSetIndentString", &setIndentString) &&
                       handle->Find("xmlTextWriterSetQuoteChar", &setQuoteChar) &&
                       handle->Find("xmlTextWriterStartDocument", &startDocument) &&
                       handle->Find("xmlTextWriterEndDocument", &endDocument) &&
                       handle->Find("xmlTextWriterStartElement", &startElement) &&
                       handle->Find("xmlTextWriterEndElement", &endElement) &&
                       handle->Find("xmlTextWriterWriteAttribute", &writeAttribute) &&
                       handle->Find("xmlTextWriterWriteString", &writeString) &&
                       handle->Find("xmlTextWriterFlush", &flush);
    if (!found) *error = std::string(ZIRORE_LIBXML2) + " lacks the text writer";
    return found;
  }
};

XmlWriter::XmlWriter(std::ostream& out) : library_(std::make_unique<Library>()) {
  if (!library_->Load(&error_)) return;
  // The close callback is null since the stream belongs to the caller. The stream must outlive
  // this object, because freeing the writer can still push buffered bytes into it.
  xmlOutputBuffer* buffer = library_->createBuffer(WriteToStream, nullptr, &out, nullptr);
  // The writer owns the buffer from here on.
  xmlTextWriter* writer = buffer != nullptr ? library_->newWriter(buffer) : nullptr;
  writer_ = writer;
  ok_ = writer != nullptr && library_->setIndent(writer, 1) >= 0 &&
        library_->setIndentString(writer, Xml("  ")) >= 0 &&
        library_->setQuoteChar(writer, '\'') >= 0 &&
        library_->startDocument(writer, "1.0", "UTF-8", nullptr) >= 0;
  if (!ok_) error_ = "the XML writer could not be made";
}

XmlWriter::~XmlWriter() {
  if (writer_ != nullptr) library_->freeWriter(static_cast<xmlTextWriter*>(writer_));
}

void XmlWriter::Start(const char* name) {
  // With ok_ false the expression stops before library_ is used, so a null writer_ is not passed
  // on. The other calls rely on the same order.
  ok_ = ok_ && library_->startElement(static_cast<xmlTextWriter*>(writer_), Xml(name)) >= 0;
}

void XmlWriter::Attribute(const char* name, const std::string& value) {
  // Works only between Start and the element's first text or child, as libxml2 refuses an
  // attribute once the start tag is closed. The value goes over as a C string and ends at its
  // first zero byte.
  ok_ = ok_ && library_->writeAttribute(static_cast<xmlTextWriter*>(writer_), Xml(name),
                                        Xml(value.c_str())) >= 0;
}

void XmlWriter::End() {
  ok_ = ok_ && library_->endElement(static_cast<xmlTextWriter*>(writer_)) >= 0;
}

void XmlWriter::Element(const char* name, const std::string& text, const char* attribute,
                        const std::string& value) {
  Start(name);
  if (attribute != nullptr) Attribute(attribute, value);
  ok_ = ok_ && library_->writeString(static_cast<xmlTextWriter*>(writer_), Xml(text.c_str())) >= 0;
  End();
}

bool XmlWriter::Finish(std::string* reason) {
  auto* writer = static_cast<xmlTextWriter*>(writer_);
  // endDocument also closes elements still open, and the flush brings out a stream error that
  // buffering had held back.
  ok_ = ok_ && library_->endDocument(writer) >= 0 && library_->flush(writer) >= 0;
  if (!ok_) *reason = error_.empty() ? "the output could not be written" : error_;
  return ok_;
}
