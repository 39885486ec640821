/*
 * Decides whether a name or password may be given to a remote user or group, and words two of the
 * refusals. Name checks test the text first and then ask both collections, returning the first
 * failure. The membership checks reach the same collections through the same fetch functions.
 */
#include "collaboration/users/name_rules.h"

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "platform/objcore/error_reporter.h"
#include "transport/message/code_page.h"

namespace {

// The words the users dialog and the command-line host show for the codes
// of these rules that no other reporter has words for.
class TUserRulesReporter final : public TErrorReporter {
 public:
  YString GetErrorMessage(HRESULT code) const override {
    if (code == KV_E_NAME_NOT_ALPHANUMERIC)
      return "A user name may hold only the letters A to Z and a to z and the digits 0 to 9.";
    if (code == KV_E_PASSWORD_NOT_IN_CODE_PAGE)
      return std::string("The password holds characters that the code page of remote connections, ") +
             TSIP::kDefaultPeerCodePage + ", cannot hold.";
    return {};
  }
};

const TUserRulesReporter g_userRulesReporter;

// The ranges are spelled out, so the locale has no say and the bytes of an accented UTF-8 letter
// are refused.
bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// S_OK when free, 0x80040004 when taken, or the fetch failure.
HRESULT NameFreeIn(HRESULT (*fetch)(IPropertyObjectSet**), const YString& name) {
  ComPtr<IPropertyObjectSet> set;
  HRESULT hr = fetch(&set);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObject> found;
  if (set && set->find_by_key(TBinValue<YString>(name), &found) == S_OK && found) return KV_E_NAME_IN_USE;
  return S_OK;
}

bool Holds(HRESULT (*fetch)(IPropertyObjectSet**), IPropertyObject* object) {
  ComPtr<IPropertyObjectSet> set;
  return SUCCEEDED(fetch(&set)) && set && set->contains(object) == S_OK;
}

}  // namespace

HRESULT CheckUserName(const YString& name) {
  // The text is tested before any collection is fetched, so "a b" is refused for its space whether
  // or not it is taken.
  if (name.empty()) return KV_E_NAME_EMPTY;
  for (char c : name)
    if (!IsAsciiLetterOrDigit(c)) return KV_E_NAME_NOT_ALPHANUMERIC;
  HRESULT hr = NameFreeIn(&GetRemoteUsers, name);
  if (hr != S_OK) return hr;
  return NameFreeIn(&GetRemoteGroups, name);
}

// No character test here: "Sales team" can name a group but not a user.
HRESULT CheckGroupName(const YString& name) {
  if (name.empty()) return KV_E_NAME_EMPTY;
  HRESULT hr = NameFreeIn(&GetRemoteGroups, name);
  if (hr != S_OK) return hr;
  return NameFreeIn(&GetRemoteUsers, name);
}

HRESULT CheckPassword(const YString& password) {
  // The product's connections all speak the default code page.
  static const TSIP::TCodePage codePage;
  // The code page object is built on the first call and shared by later ones.
  return codePage.Holds(password) ? S_OK : KV_E_PASSWORD_NOT_IN_CODE_PAGE;
}

bool InRemoteUsers(IPropertyObject* object) { return Holds(&GetRemoteUsers, object); }
bool InRemoteGroups(IPropertyObject* object) { return Holds(&GetRemoteGroups, object); }
