// One grant of a project to one user or one group. The project holds its
// grants as owned members (property 50); the grant follows the collection's
// own instance of the user or group it names.
#pragma once

#include "collaboration/users/remote_user_ids.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"

class CRemoteUsersRights : public TComObjectRoot,
                           public TMapPropertyObject,
                           public TPOPostTarget,
                           public CPropertyObjectCoClass<CRemoteUsersRights> {
 public:
  class CRemoteUsersRightsFactory : public TMapPropertyObjectFactory_Obj<CRemoteUsersRights> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CRemoteUsersRightsFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(103)
  KV_BEGIN_CATEGORY_MAP(CRemoteUsersRights)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteUsersRights; }

  CRemoteUsersRights() : object_events_(this) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  void FinalRelease();

  // 2 for a user, 1 for a group, 0 for nothing referenced.
  int32_t get_image_index() const;
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IPropertyObject*>(this); }

  uint32_t GetRights() const { return rights_; }
  HRESULT SetRights(const uint32_t& v);
  IPropertyObject* GetObject() const { return object_.Get(); }
  // Binds to the collection's instance of the user or group of that name.
  HRESULT SetObject(IPropertyObject* object);
  HRESULT GetObjectMembers(IPropertyObjectSet** out) const;
  IPropertyObject* GetFolder() const { return folder_; }
  HRESULT SetFolder(IPropertyObject* folder) {
    folder_ = folder;
    return S_OK;
  }
  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v);

 private:
  void StopFollowing();

  uint32_t rights_ = 0;
  ComPtr<IPropertyObject> object_;
  IPropertyObject* folder_ = nullptr;
  YString name_;
  TPropertyObjectEventsImpl object_events_;
  ComPtr<IPropertyObjectSet> object_collection_;
  bool keep_name_on_clear_ = false;
};
