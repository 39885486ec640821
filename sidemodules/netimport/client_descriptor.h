// The client descriptor the web import posts to the service page: the
// options file the page last saved (or the default document), with the
// client's language, version, application name and debug flag appended
// under "client". The page's saved options become that file.
#pragma once

#include <string>

#include "platform/com/variant.h"
#include "platform/webview/page_options.h"
#include "platform/xml/xml_dom.h"

namespace netimport {

// "7" for the Korvel Tools edition, "7.1" otherwise.
std::string GetClientVersionText();
// The calling thread's locale id.
LCID ThreadLocaleId();

// The user folder's "netimportoptions.xml".
std::string OptionsFilePath();

// Appends to `parent` an element `name` whose text is `value` as the
// platform's variant conversion writes it (without flags: false is "0").
HRESULT AppendTextElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name, const VARIANT& value);

// Selects "xml/client" (appending a "client" element to the document
// element when there is none) and appends "language", "version",
// "software" and "debug", in that order, after what is there.
HRESULT FillClientDescriptor(IXMLDOMDocument* document);

// The descriptor's XML text: the options file at `options_path` when it
// loads, else the default document, filled as above.
HRESULT BuildDescriptor(const std::string& options_path, std::string* descriptor);

// The page's options: `text` must parse as XML, then it replaces the file
// at `path`. A text that does not parse changes nothing (E_FAIL): saving it
// would replace the user's options with nothing. Every web page's options
// are stored so (platform/webview/page_options.h).
using kvweb::SaveOptionsText;

}  // namespace netimport
