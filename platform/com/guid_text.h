// Text forms of GUIDs: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case
// hex when written, either case when read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com.h"

// The UTF-16 form in task memory, freed by the caller with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
// Writes the UTF-16 form with its terminator into `text` (39 characters
// needed); answers the characters written, 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int size);
// CO_E_CLASSSTRING for anything but the braced form.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT CoCreateGuid(GUID* guid);

namespace kv {
std::string GuidToText(REFGUID guid);
std::optional<GUID> GuidFromText(std::string_view text);
}  // namespace kv
