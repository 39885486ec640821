// libxml2 prints its own error lines ("I/O error : write error") on
// standard error unless a handler takes them. Its callers answer failure
// codes and say why in their own words, so while one of these lives the
// calling thread's messages go nowhere; the handlers before it come back
// when it goes.
#pragma once

#include <libxml/xmlerror.h>

namespace kv::xml {

class QuietXmlErrors {
 public:
  QuietXmlErrors();
  ~QuietXmlErrors();
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  xmlGenericErrorFunc handler_;
  void* context_;
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
};

}  // namespace kv::xml
