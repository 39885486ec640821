#include "collaboration/users/remote_user.h"

#include "collaboration/users/name_rules.h"
#include "collaboration/users/text_member.h"
#include "collaboration/users/users_display.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/value_proxies.h"

HRESULT CRemoteUser::CRemoteUserFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "RemoteUser");
  if (FAILED(hr)) return hr;
  using P = CRemoteUser;
  using Text = TPropertyProxyImp<P, YString>;
  InsertProperty(new Text(kRemoteName, "Name", 0x801, &P::GetName, &P::SetName, &P::IsValidUserName));
  InsertProperty(new Text(kRemoteDescription, "Description", 0, &P::GetDescription, &P::SetDescription, nullptr));
  InsertProperty(new Text(kRemotePassword, "Password", 0, &P::GetPassword, &P::SetPassword, &P::IsValidPassword));
  InsertProperty(new Text(kRemoteFullName, "FullName", 0, &P::GetFullName, &P::SetFullName, &P::IsValidFullName));
  InsertProperty(
      new TOwnerPropertyProxyImp<P>(kRemoteMembership, "Groups", 0x4010, &P::GetGroups, CLSID_RemoteUsersGroup));
  return InitUserDisplay(this);
}

HRESULT CRemoteUser::FinalConstruct() {
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  if (FAILED(hr)) return hr;
  return KVCoCreateXRefPropertyObjectSet(this, kRemoteMembership, 0, 1, 0, &groups_);
}

HRESULT CRemoteUser::get_Handle(uint32_t* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = 0;
  return S_OK;
}

uint32_t CRemoteUser::get_value_flags(int32_t id) {
  uint32_t flags = TMapPropertyObjectImp::get_value_flags(id);
  if (id == kRemoteName && InRemoteUsers(this)) flags |= kValueFlagShared;
  return flags;
}

HRESULT CRemoteUser::SetName(const YString& v) { return SetReportedMember(this, name_, v, kRemoteName); }
HRESULT CRemoteUser::SetDescription(const YString& v) {
  return SetReportedMember(this, description_, v, kRemoteDescription);
}
HRESULT CRemoteUser::SetPassword(const YString& v) { return SetReportedMember(this, password_, v, kRemotePassword); }
HRESULT CRemoteUser::SetFullName(const YString& v) {
  return SetReportedMember(this, full_name_, v, kRemoteFullName);
}

HRESULT CRemoteUser::IsValidUserName(const YString& v) const { return CheckUserName(v); }
HRESULT CRemoteUser::IsValidFullName(const YString& v) const { return v.empty() ? KV_E_NAME_EMPTY : S_OK; }
HRESULT CRemoteUser::IsValidPassword(const YString& v) const { return CheckPassword(v); }
