#include "platform/xml/xml_quiet_errors.h"

#include <libxml/globals.h>

namespace kv::xml {

namespace {

void Quiet(void*, const char*, ...) {}
void QuietStructured(void*, xmlErrorPtr) {}

// Every thread starts with libxml2's own lines going nowhere: each thread
// takes its handlers from these defaults when it first uses libxml2, and
// the thread that loads this library (a program's main thread) is set here
// too. Those that need what libxml2 said take it in a scope of their own
// (QuietXmlErrors, the safe parse).
const bool g_routed = [] {
  xmlThrDefSetGenericErrorFunc(nullptr, Quiet);
  xmlThrDefSetStructuredErrorFunc(nullptr, QuietStructured);
  xmlSetGenericErrorFunc(nullptr, Quiet);
  xmlSetStructuredErrorFunc(nullptr, QuietStructured);
  return true;
}();

}  // namespace

void QuietXmlErrors::TakeStructured(void* self, xmlErrorPtr error) {
  if (error != nullptr && error->code == XML_ERR_NO_MEMORY) static_cast<QuietXmlErrors*>(self)->memory_ran_out_ = true;
}

// The handlers are the calling thread's own in libxml2 (and libxslt).
QuietXmlErrors::QuietXmlErrors()
    : handler_(xmlGenericError), context_(xmlGenericErrorContext), structured_(xmlStructuredError),
      structured_context_(xmlStructuredErrorContext) {
  xmlSetGenericErrorFunc(nullptr, Quiet);
  xmlSetStructuredErrorFunc(this, TakeStructured);
}

QuietXmlErrors::~QuietXmlErrors() {
  xmlSetGenericErrorFunc(context_, handler_);
  xmlSetStructuredErrorFunc(structured_context_, structured_);
}

}  // namespace kv::xml
