// The options a web service's page keeps on this computer: an XML document
// in the user folder that a module sends to the page with each visit (with
// the facts it adds about itself) and that the page hands back whole, to
// replace the file. The module reads nothing in it: the document is the
// page's. Each module keeps its own file (its name is the module's).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/xml/xml_dom.h"

namespace kvweb {

// The user folder followed by `file_name`.
std::string OptionsFilePath(std::string_view file_name);

// A new empty document.
HRESULT CreateOptionsDocument(IXMLDOMDocument** out);
// The options file at `path`, else `default_text` (a file that is missing
// or does not parse counts as none); E_FAIL when the default does not parse
// either, or the failure of loading it.
HRESULT LoadOptionsDocument(IXMLDOMDocument* document, const std::string& path, std::string_view default_text);
// The document's XML text, UTF-8.
HRESULT DocumentText(IXMLDOMDocument* document, std::string* text);

// Stores the text a page handed back as the whole options file at `path`.
// A text that does not parse fails (E_FAIL) and leaves the file as it was:
// saving it would replace the user's options with nothing.
HRESULT SaveOptionsText(std::string_view text, const std::string& path);

}  // namespace kvweb
