#include "collaboration/users/remote_users_rights.h"

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/text_member.h"
#include "collaboration/users/users_display.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/value_proxies.h"
#include "platform/framework/execution_context.h"
#include "platform/host/objects/host_classes.h"

namespace {

// The grant's folder. A job holds its grants as the objects whose folder it
// is, and that tells nobody when one comes or goes: once a grant has moved,
// the folder it left and the one it came to each tell their listeners (the
// remote server's window of the job) that their property 50 changed, naming
// the grant, however the move was made (the users dialog, a merge, a
// command-line host). A load, which notifies nothing, tells nobody either.
class TRightsFolderProxy : public TMemberPropertyProxyImp<CRemoteUsersRights> {
 public:
  using TMemberPropertyProxyImp<CRemoteUsersRights>::TMemberPropertyProxyImp;

 protected:
  HRESULT AfterSet(CRemoteUsersRights* self, IPropertyObject* old_folder, IPropertyObject* new_folder,
                   int32_t index) override {
    const HRESULT hr = TMemberPropertyProxyImp<CRemoteUsersRights>::AfterSet(self, old_folder, new_folder, index);
    if (hr != S_OK || !CurrentNotify()) return hr;
    for (IPropertyObject* folder : {old_folder, new_folder})
      if (folder != nullptr) folder->SendPost(kRemoteFolder, 0, 0, static_cast<IPropertyObject*>(self), 0);
    return S_OK;
  }
};

}  // namespace

HRESULT CRemoteUsersRights::CRemoteUsersRightsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "RemoteUsersRights");
  if (FAILED(hr)) return hr;
  using P = CRemoteUsersRights;
  InsertProperty(new TPropertyProxyImp<P, unsigned long>(kRemoteRights, "Rights", 0, &P::GetRights, &P::SetRights,
                                                         nullptr));
  InsertProperty(new TObjectWithValuePropertyProxyImp<P, YString>(kRemoteObject, "Object", 0x1214, &P::GetObject,
                                                                  &P::SetObject, CLSID_RemoteUser,
                                                                  &P::GetObjectMembers));
  InsertProperty(
      new TRightsFolderProxy(kRemoteFolder, "Folder", 0x18, &P::GetFolder, &P::SetFolder, CLSID_HostProject));
  InsertProperty(new TPropertyProxyImp<P, YString>(kRemoteName, "Name", 0x805, &P::GetName, &P::SetName, nullptr));
  return InitRightsDisplay(this);
}

void CRemoteUsersRights::FinalRelease() { StopFollowing(); }

void CRemoteUsersRights::StopFollowing() {
  if (object_collection_) {
    object_events_.Detach(object_collection_.Get());
    object_collection_.Reset();
  }
}

int32_t CRemoteUsersRights::get_image_index() const {
  if (!object_) return 0;
  return object_->is_CLSID(CLSID_RemoteUsersGroup) == S_OK ? 1 : 2;
}

HRESULT CRemoteUsersRights::SetRights(const uint32_t& v) {
  return SetReportedMember<uint32_t, unsigned long>(this, rights_, v, kRemoteRights);
}
HRESULT CRemoteUsersRights::SetName(const YString& v) { return SetReportedMember(this, name_, v, kRemoteName); }

// Whatever copy of a user or group is given, the grant refers to the
// collection's own instance of that name, and keeps the name when there is
// none. The change is reported here, with the object actually bound.
HRESULT CRemoteUsersRights::SetObject(IPropertyObject* object) {
  ComPtr<IPropertyObject> old = object_;
  StopFollowing();
  YString previous_name = name_;
  name_.clear();
  if (object == nullptr) {
    if (keep_name_on_clear_) name_ = previous_name;
    object_.Reset();
    OnSetObject(kRemoteObject, old.Get(), nullptr);
    return KV_S_NOTIFIED;
  }
  IPropertyObjectFactory* factory = object->GetMapFactory();
  const CLSID clsid = factory != nullptr ? factory->GetClassId() : GUID_NULL;
  HRESULT (*fetch)(IPropertyObjectSet**) = nullptr;
  if (clsid == CLSID_RemoteUsersGroup)
    fetch = &GetRemoteGroups;
  else if (clsid == CLSID_RemoteUser)
    fetch = &GetRemoteUsers;
  else
    return E_FAIL;
  TBinValue<YString> key;
  object->get_Value(kRemoteName, &key, 0);
  name_ = key.Get();
  ComPtr<IPropertyObjectSet> collection;
  HRESULT hr = fetch(&collection);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObject> found;
  if (collection) collection->find_by_key(TBinValue<YString>(name_), &found);
  object_ = found;
  if (object_.Get() != old.Get()) OnSetObject(kRemoteObject, old.Get(), object_.Get());
  if (!found) return S_FALSE;
  object_events_.Attach(collection.Get());
  object_collection_ = collection;
  return KV_S_NOTIFIED;
}

HRESULT CRemoteUsersRights::GetObjectMembers(IPropertyObjectSet** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObjectSet> set;
  HRESULT hr = KVCoCreatePropertyObjectSet(nullptr, &set);
  if (FAILED(hr)) return hr;
  if (object_) set->insert(object_.Get(), 0, nullptr, -1);
  *out = set.Detach();
  return S_OK;
}

// A user or group that leaves its collection leaves the grant naming it:
// the name stays, so that a later user of that name can take the grant over.
HRESULT CRemoteUsersRights::ReceivePostC(const TModifyPost& post) {
  if (!post.IsAction(kActionErased) && !post.IsAction(kActionDestroyed)) return S_OK;
  if (!object_ || post.GetObject() == nullptr) return S_OK;
  ComPtr<IPropertyObject> gone;
  post.GetObject()->QueryInterface(IID_OF(IPropertyObject), gone.AsVoidOut());
  if (gone.Get() != object_.Get()) return S_OK;
  keep_name_on_clear_ = true;
  set_Object(kRemoteObject, nullptr, 1, nullptr, 1);
  keep_name_on_clear_ = false;
  return S_OK;
}
