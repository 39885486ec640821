// The two facts about this client that go with the user's automatic-import
// settings to the reference-data service: the thread's locale id and the
// client version. They are appended to the settings document's "client"
// element each time the document is sent, never written back to the file.
#pragma once

#include "platform/com/variant.h"
#include "platform/framework/ystring.h"
#include "platform/xml/xml_dom.h"

// "7" for the Korvel Tools edition, "7.1" otherwise.
YString GetClientVersionText();

// Appends to `parent` a new element `name` (no namespace) whose text is
// `value` as text (VT_I4 in decimal, VT_BSTR as it is); the first failing
// step's result.
HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, LPCOLESTR name, const VARIANT& value);

// Finds "xml/client" (appending a "client" element to the root when there
// is none) and appends "language" (the calling thread's locale id) and
// "version" to it. Elements of those names already there stay; the new
// pair follows them.
HRESULT AddClientInfo(IXMLDOMDocument* document);
