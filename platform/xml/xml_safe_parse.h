// How the platform reads XML it cannot trust: no network, no DTD loading,
// no entity declarations at all (external entities and expansion bombs are
// refused before they are read), no unresolved entity references; and, for
// a text it refuses, the reason in words: the parser's first error with its
// line and column, or the rule that refused it. libxml2's own messages go
// into that reason, never to the standard error stream.
#pragma once

#include <libxml/tree.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace kv::xml {

// Why a text was refused.
struct ParseProblem {
  enum class Kind {
    kNone,
    kNotWellFormed,  // the parser's error, or not valid in its encoding
    kUnsafe,         // a rule refused it: entity declarations, a document type
    kTooLarge,       // beyond a size limit of the parser
  };
  Kind kind = Kind::kNone;
  std::string reason;
  int line = 0;  // 0 when the place is not known
  int column = 0;
  // Said of a text that was read all the same, otherwise than it declares,
  // after its name: "declares ISO-8859-1, ... it was read as WINDOWS-1252,
  // as browsers read that label" (xml_declared_code_page.h); empty when it
  // was read as it declares.
  std::string read_otherwise;

  // "not well-formed", "refused as unsafe" or "refused as too large".
  std::string_view Verdict() const;
  // The place and the reason: "line 2, column 10: Opening and ending tag
  // mismatch: b line 2 and c".
  std::string Describe() const;
};

// Parses a whole text into a tree. Drops whitespace-only text outside
// xml:space="preserve". Null when the text is not well-formed or is
// refused; then `problem` (when given) says why.
xmlDocPtr ParseSafely(const char* data, size_t size, const char* url, bool ignore_declared_encoding,
                      ParseProblem* problem = nullptr);

// One attribute of an element as the parser delivers it: the qualified
// name and the value after entity resolution and attribute-value
// normalisation. Both are valid only during the call that hands them over.
struct XmlAttributeView {
  std::string_view name;
  std::string_view value;
};

// Receives the elements of a text in document order: the qualified name,
// the namespace the element is in (empty for none) and its attributes.
class ElementSink {
 public:
  virtual void StartElement(std::string_view name, std::string_view namespace_uri,
                            std::span<const XmlAttributeView> attributes) = 0;
  virtual void EndElement() = 0;

 protected:
  ~ElementSink() = default;
};

// Reads a whole text by the rules of ParseSafely without building a tree:
// elements and their attributes go to `sink` as they are read; text,
// comments and processing instructions are passed over. A document type
// declaration is refused as well, since nothing reads the DTD it brings.
// False when the text is not well-formed or is refused (what the sink was
// handed until then is to be thrown away); then `problem` says why.
bool StreamSafely(const char* data, size_t size, const char* url, ElementSink& sink, ParseProblem* problem);

// The whole file: S_OK, or why it cannot be read (a missing file as
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), a folder as E_ACCESSDENIED).
HRESULT ReadXmlFile(const std::string& path, std::string& bytes);

}  // namespace kv::xml
