// The exchange-XML file: bytes FF FE, then UTF-16LE text holding the
// declaration and the "RData" root element, and back into an element tree.
#pragma once

#include <cstdint>
#include <string>

#include "exchangexml/exchange_xml_element.h"
#include "platform/com/com.h"
#include "platform/framework/ystring.h"
#include "platform/xml/file_replace.h"

// The whole file as bytes: byte-order mark, declaration, the root's text.
std::string ComposeExchangeXMLDocument(const TExchangeXMLElement& root);

// Writes the file at `path` (UTF-8): 0, or the system error number of the
// failure. The text goes to a new file beside the target that no "*.xml"
// pattern matches and replaces the target only once it is complete, so a
// failed write leaves any earlier file as it was and no half file.
DWORD ExchangeXMLFileWriter(const YString& path, const TExchangeXMLElement& root);

// Writes the same file one child of the root at a time, so that a large
// document is never held whole, in text or as elements: the byte-order
// mark, the declaration and the root's start tag first, then each child of
// the root as its writer finishes it, then the root's end tag. The file is
// made and put in place as ExchangeXMLFileWriter does; a writer destroyed
// before Finish removes its file.
class ExchangeXMLStreamWriter {
 public:
  ExchangeXMLStreamWriter() = default;
  ~ExchangeXMLStreamWriter();
  ExchangeXMLStreamWriter(const ExchangeXMLStreamWriter&) = delete;
  ExchangeXMLStreamWriter& operator=(const ExchangeXMLStreamWriter&) = delete;

  // Makes the file beside the one `path` names (platform/xml/
  // file_replace.h: a link is followed, the mode kept; its temporary name
  // starts with a dot and never ends in ".xml", so that the remote server,
  // which takes "*.xml" files from its folder, never takes a half-written
  // one) and writes up to the root's attributes
  // (its children, if it holds any yet, are not written): 0 or the system
  // error number.
  DWORD Begin(const YString& path, const TExchangeXMLElement& root);
  // A whole child of the root.
  void WriteChild(const TExchangeXMLElement& child);
  // The text of a child made earlier with TExchangeXMLElement::AppendXml
  // (one or several children).
  void WriteChildText(std::string_view text);
  // Closes the root, writes what is left and puts the file in place: 0, or
  // the system error number of the first failure (the file is removed).
  DWORD Finish();
  // Removes the file; nothing more is written.
  void Abandon();

 private:
  void Put(std::string_view text);
  void Flush();

  kv::xml::TFileReplacement file_;
  bool writing_ = false;
  std::string root_name_;
  bool has_children_ = false;
  int error_ = 0;
  std::string bytes_;  // UTF-16LE not yet written
  YString scratch_;    // one child's text
};

// Fills `root` (kind 1, empty) from the file at `path`: 0; the file's
// error when it is missing or unreadable; S_FALSE when it is not
// well-formed or is refused (as unsafe, or as beyond the parser's limits);
// 0x80040102 when the root is not named "RData" or "rdata". The file is
// read as it is parsed, without a document tree; only names of the
// vocabulary, in their allowed places, are copied, everything else is
// skipped. A failure is logged with its reason (the parser's first error
// with its line and column, or the rule that refused the file). Nothing is
// thrown, and `root` is left empty on any failure. A file read otherwise
// than it declares (ISO-8859-1 read as Windows-1252) is read all the same,
// and `read_otherwise`, where given, says so ("Exchange XML: PATH declares
// ISO-8859-1, ..."): empty where it was read as it declares.
HRESULT ExchangeXMLFileReader(const YString& path, TExchangeXMLElement& root, std::string* read_otherwise = nullptr);

struct IXMLDOMNode;
// Copies the attributes and child elements of a DOM node into `element`,
// recursively, by the same rules (for a caller that holds a DOM document).
HRESULT ReadExchangeXMLElement(IXMLDOMNode* node, TExchangeXMLElement& element);

// The answer of the reader when the document has no exchange-XML root.
inline constexpr HRESULT kExchangeXMLNoRoot = static_cast<HRESULT>(0x80040102);
