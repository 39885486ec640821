/*
 * Turns stored host settings into values a settings dialog can use: a checked service address, the
 * address of the settings page and a window position. SettingsPageUrl only joins strings, so the
 * check in ReadServiceAddress has to come first. A rectangle from ReadDialogRect goes through
 * PlaceDialogRect, which may reject, centre or fit it.
 */
#include "processing/results/autoimport/autoimport_options.h"

#include <algorithm>
#include <climits>
#include <string>

#include "framework/options/option_readers.h"
#include "framework/text/rect_value.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"
#include "platform/ui/winmisc.h"

namespace autoimport {
namespace {

// Bytes are compared as unsigned; as signed values, those of a UTF-8 character (0x80 and up) would
// be negative and fail the test against 0x20.
bool IsUsableAddress(const std::string& address) {
  if (address.empty()) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::string OptionsFilePath() { return kvweb::OptionsFilePath(kOptionsFileName); }

HRESULT ReadServiceAddress(IUnknown* owner, std::string* address) {
  if (address == nullptr) return E_POINTER;
  TBinValue<YString> value;
  const HRESULT hr = ReadProperty(owner, kServiceAddressKey, value, CLSID_Options);
  // A success code other than S_OK, such as S_FALSE, becomes E_FAIL, so a caller testing with
  // FAILED does not go on with an address that was never set.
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
  // Empty includes a right edge at or before the left one, so width and height below are positive.
  // `placed` is left unwritten.
  if (stored.IsRectEmpty()) return false;
  // The default (0, 0, 400, 400) takes this branch. Over a parent at (100, 100, 1100, 900) its
  // left is 100 + 500 - 200 = 400 and its top 100 + 400 - 200 = 300, giving (400, 300, 800, 700).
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
