#include "collaboration/users/remote_users_group.h"

#include "collaboration/users/name_rules.h"
#include "collaboration/users/text_member.h"
#include "collaboration/users/users_display.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/value_proxies.h"

HRESULT CRemoteUsersGroup::CRemoteUsersGroupFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "RemoteUsersGroup");
  if (FAILED(hr)) return hr;
  using P = CRemoteUsersGroup;
  using Text = TPropertyProxyImp<P, YString>;
  InsertProperty(new Text(kRemoteName, "Name", 0x801, &P::GetName, &P::SetName, &P::IsValidGroupName));
  InsertProperty(new Text(kRemoteDescription, "Description", 0, &P::GetDescription, &P::SetDescription, nullptr));
  InsertProperty(new TOwnerPropertyProxyImp<P>(kRemoteMembership, "Users", 0x4000, &P::GetUsers, CLSID_RemoteUser));
  return InitGroupDisplay(this);
}

HRESULT CRemoteUsersGroup::CRemoteUsersGroupFactory::Cleanup() {
  std::lock_guard lock(RemoteCollectionsLock());
  return SaveRemoteUsers();
}

HRESULT CRemoteUsersGroup::FinalConstruct() {
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  if (FAILED(hr)) return hr;
  hr = KVCoCreateXRefPropertyObjectSet(this, kRemoteMembership, 0, 1, 0, &users_);
  if (FAILED(hr)) return hr;
  return users_events_.Attach(users_.Get());
}

void CRemoteUsersGroup::FinalRelease() {
  if (users_) users_events_.Detach(users_.Get());
}

HRESULT CRemoteUsersGroup::get_Handle(uint32_t* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = 0;
  return S_OK;
}

uint32_t CRemoteUsersGroup::get_value_flags(int32_t id) {
  uint32_t flags = TMapPropertyObjectImp::get_value_flags(id);
  if (id == kRemoteName && InRemoteGroups(this)) flags |= kValueFlagShared;
  return flags;
}

// Listeners of the group (the groups collection among them) hear of member
// changes as the group's own posts.
HRESULT CRemoteUsersGroup::ReceivePostC(const TModifyPost& post) {
  int32_t action;
  switch (post.GetAction()) {
    case kActionInserted:
      action = kActionMemberJoined;
      break;
    case kActionErased:
    case kActionDestroyed:
      action = kActionMemberLeft;
      break;
    case 1:
      action = kActionMemberChanged;
      break;
    default:
      return S_OK;
  }
  return SendPost(action, 1, 0, post.GetObject(), 0);
}

HRESULT CRemoteUsersGroup::SetName(const YString& v) { return SetReportedMember(this, name_, v, kRemoteName); }
HRESULT CRemoteUsersGroup::SetDescription(const YString& v) {
  return SetReportedMember(this, description_, v, kRemoteDescription);
}

HRESULT CRemoteUsersGroup::IsValidGroupName(const YString& v) const { return CheckGroupName(v); }
