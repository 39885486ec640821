// The user's automatic-import settings: an XML document in the user folder
// whose root element "xml" holds "client". The program only adds two
// client facts (client_facts.h) to the copy it sends to the service's
// settings page; everything else under "client" belongs to that page, and
// the file is written only with what the page hands back, as the web
// import's page options are (both through platform/webview/page_options.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/ui/ui_types.h"
#include "platform/webview/page_options.h"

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

// The document is loaded, written out and replaced whole as every web
// page's options are (platform/webview/page_options.h): a new empty
// document; the options file, else the default text; the document's text;
// the page's text as the whole file, only when it parses (E_FAIL and the
// file as it was otherwise).
using kvweb::CreateOptionsDocument;
using kvweb::DocumentText;
using kvweb::LoadOptionsDocument;
using kvweb::SaveOptionsText;
// The client facts are added by AddClientInfo (client_facts.h).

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
