// The exchange-XML file: bytes FF FE, then UTF-16LE text holding the
// declaration and the "RData" root element, and back into an element tree.
#pragma once

#include <cstdint>
#include <string>

#include "exchangexml/exchange_xml_element.h"
#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// The whole file as bytes: byte-order mark, declaration, the root's text.
std::string ComposeExchangeXMLDocument(const TExchangeXMLElement& root);

// Writes the file at `path` (UTF-8): 0, or the system error number of the
// failure. The text goes to a new file beside the target that no "*.xml"
// pattern matches and replaces the target only once it is complete, so a
// failed write leaves any earlier file as it was and no half file.
DWORD ExchangeXMLFileWriter(const YString& path, const TExchangeXMLElement& root);

// Fills `root` (kind 1, empty) from the file at `path`: 0; the document
// load's answer when the file is missing, unreadable, not well-formed or
// refused as unsafe (S_FALSE for the last two); 0x80040102 when the root
// is not named "RData" or "rdata". Only names of the vocabulary, in their
// allowed places, are copied; everything else is skipped. Nothing is
// thrown, and `root` is left empty on any failure.
HRESULT ExchangeXMLFileReader(const YString& path, TExchangeXMLElement& root);

struct IXMLDOMNode;
// Copies the attributes and child elements of `node` into `element`,
// recursively.
HRESULT ReadExchangeXMLElement(IXMLDOMNode* node, TExchangeXMLElement& element);

// The answer of the reader when the document has no exchange-XML root.
inline constexpr HRESULT kExchangeXMLNoRoot = static_cast<HRESULT>(0x80040102);
