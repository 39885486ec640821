// The user's automatic-import settings: an XML document in the user folder
// whose root element "xml" holds "client". The program only adds two
// client facts (client_facts.h) to the copy it sends to the service's
// settings page; everything else under "client" belongs to that page, and
// the file is written only with what the page hands back. Free of the
// processing engine: the web import reuses it.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/ui/ui_types.h"
#include "platform/xml/xml_dom.h"

namespace autoimport {

inline constexpr char kOptionsFileName[] = "autoimportoptions.xml";
// What the settings dialog sends when the file cannot be loaded.
inline constexpr char kDialogDefaultOptions[] = R"(<xml version="1.0" encoding="UTF-8"><client></client></xml>)";
// Host settings, through the options object.
inline constexpr char kServiceAddressKey[] = "ServiceAddress";
inline constexpr char kDialogSizeKey[] = "Processing\\Autoimpot options dialog size";
inline constexpr char kSettingsPagePath[] = "/KVService/KVSettings.aspx";

// The user folder followed by the file name.
std::string OptionsFilePath();

// A new empty document.
HRESULT CreateOptionsDocument(IXMLDOMDocument** out);
// The options file, else the default text; a failure of the fallback is
// returned.
HRESULT LoadOptionsDocument(IXMLDOMDocument* document, const std::string& path, std::string_view default_text);

// The client facts are added by AddClientInfo (client_facts.h).
// The document's XML text, UTF-8.
HRESULT DocumentText(IXMLDOMDocument* document, std::string* text);

// Stores the settings the page handed back as the whole options file. A
// text that does not parse fails (E_FAIL) and leaves the file as it was.
HRESULT SaveOptionsText(std::string_view text, const std::string& path);

// The service address of the host settings of `owner` (an environment or
// a property object of one). E_INVALIDARG for an empty address or one
// holding blanks or control characters: nothing is built from it.
HRESULT ReadServiceAddress(IUnknown* owner, std::string* address);
// "http://" + address + the settings page's path.
std::string SettingsPageUrl(const std::string& address);

// The stored rectangle of the settings dialog, or (0, 0, 400, 400).
CRect ReadDialogRect(IUnknown* owner);
HRESULT WriteDialogRect(IUnknown* owner, const CRect& rect);
// Where the dialog goes: an empty rectangle keeps what the dialog chose
// (none answered); one at (0, 0) or on no screen is centred over the
// parent's rectangle; then it is fitted to the screen.
bool PlaceDialogRect(CRect stored, const CRect& parent, CRect* placed);

}  // namespace autoimport
