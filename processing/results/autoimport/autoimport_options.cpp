#include "processing/results/autoimport/autoimport_options.h"

#include <algorithm>
#include <climits>
#include <string>

#include "framework/options/option_readers.h"
#include "framework/text/rect_value.h"
#include "framework/values/typed_value.h"
#include "platform/com/memory.h"
#include "platform/framework/options_store.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/winmisc.h"

namespace autoimport {
namespace {

// A VARIANT holding a text, freed with the holder.
struct TTextVariant {
  explicit TTextVariant(std::string_view text) {
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(Utf8ToUtf16(text).c_str());
  }
  ~TTextVariant() { VariantClear(&value); }
  TTextVariant(const TTextVariant&) = delete;
  TTextVariant& operator=(const TTextVariant&) = delete;
  VARIANT value;
};

std::string TakeText(BSTR text) {
  std::string out = text != nullptr ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
  SysFreeString(text);
  return out;
}

bool IsUsableAddress(const std::string& address) {
  if (address.empty()) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string OptionsFilePath() { return GetUserDir() + kOptionsFileName; }

HRESULT CreateOptionsDocument(IXMLDOMDocument** out) {
  return CreateXmlDomDocument(IID_OF(IXMLDOMDocument), reinterpret_cast<void**>(out));
}

HRESULT LoadOptionsDocument(IXMLDOMDocument* document, const std::string& path, std::string_view default_text) {
  if (document == nullptr) return E_POINTER;
  TTextVariant source(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT hr = document->load(source.value, &loaded);
  if (hr == S_OK && loaded != VARIANT_FALSE) return S_OK;
  loaded = VARIANT_FALSE;
  const HRESULT fallback = document->loadXML(Utf8ToUtf16(default_text).c_str(), &loaded);
  return FAILED(fallback) ? fallback : S_OK;
}

HRESULT DocumentText(IXMLDOMDocument* document, std::string* text) {
  if (document == nullptr || text == nullptr) return E_POINTER;
  BSTR xml = nullptr;
  const HRESULT hr = document->get_xml(&xml);
  if (FAILED(hr)) {
    SysFreeString(xml);
    return hr;
  }
  *text = TakeText(xml);
  return S_OK;
}

HRESULT SaveOptionsText(std::string_view text, const std::string& path) {
  ComPtr<IXMLDOMDocument> document;
  HRESULT hr = CreateOptionsDocument(&document);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = document->loadXML(Utf8ToUtf16(text).c_str(), &parsed);
  if (FAILED(hr)) return hr;
  // Saving what did not parse would replace the user's settings with
  // nothing.
  if (hr != S_OK || parsed == VARIANT_FALSE) return E_FAIL;
  TTextVariant destination(path);
  return document->save(destination.value);
}

HRESULT ReadServiceAddress(IUnknown* owner, std::string* address) {
  if (address == nullptr) return E_POINTER;
  TBinValue<YString> value;
  const HRESULT hr = ReadProperty(owner, kServiceAddressKey, value, CLSID_Options);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  if (!IsUsableAddress(value.Get())) return E_INVALIDARG;
  *address = value.Get();
  return S_OK;
}

std::string SettingsPageUrl(const std::string& address) { return "http://" + address + kSettingsPagePath; }

CRect ReadDialogRect(IUnknown* owner) { return ReadRectProperty(owner, kDialogSizeKey, 0, 0, 400, 400, CLSID_Options); }

HRESULT WriteDialogRect(IUnknown* owner, const CRect& rect) {
  return WriteProperty(owner, kDialogSizeKey, TRectValue(rect), CLSID_Options);
}

bool PlaceDialogRect(CRect stored, const CRect& parent, CRect* placed) {
  if (stored.IsRectEmpty()) return false;
  if ((stored.left == 0 && stored.top == 0) || !KVIsWindowRectVisible(stored)) {
    // 64 bits: a stored rectangle may hold any four numbers.
    const int64_t width = int64_t{stored.right} - stored.left;
    const int64_t height = int64_t{stored.bottom} - stored.top;
    const int64_t left = int64_t{parent.left} + (int64_t{parent.right} - parent.left) / 2 - width / 2;
    const int64_t top = int64_t{parent.top} + (int64_t{parent.bottom} - parent.top) / 2 - height / 2;
    const auto clamp32 = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    stored = CRect(clamp32(left), clamp32(top), clamp32(left + width), clamp32(top + height));
  }
  KVFitRectToScreen(stored);
  *placed = stored;
  return true;
}

}  // namespace autoimport
