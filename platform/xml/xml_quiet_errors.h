// libxml2 prints its own error lines ("I/O error : write error", "error :
// Memory allocation failed : building node") on standard error unless a
// handler takes them. Its callers answer failure codes and say why in their
// own words, so in a process that loads this library no thread prints
// them: every thread starts with handlers that drop them, beside a
// program's own words. While one of these lives, the calling thread's
// messages are looked at; the handlers before it come back when it goes.
// What they said is gone but for one thing a caller must tell apart:
// memory that ran out, which libxml2 says of itself and then often follows
// with other errors of what it could not build.
#pragma once

#include <libxml/xmlerror.h>

namespace kv::xml {

class QuietXmlErrors {
 public:
  QuietXmlErrors();
  ~QuietXmlErrors();
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

  // Whether libxml2 (or libxslt through it) ran out of memory on this
  // thread since this was made.
  bool MemoryRanOut() const { return memory_ran_out_; }

 private:
  static void TakeStructured(void* self, xmlErrorPtr error);

  bool memory_ran_out_ = false;
  xmlGenericErrorFunc handler_;
  void* context_;
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
};

}  // namespace kv::xml
