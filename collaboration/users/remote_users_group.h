// A named group of remote users. The group tells its own listeners when a
// member joins (10), leaves (11) or changes (12).
#pragma once

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"

class CRemoteUsersGroup : public TComObjectRoot,
                          public TMapPropertyObject,
                          public TPOPostTarget,
                          public CPropertyObjectCoClass<CRemoteUsersGroup> {
 public:
  class CRemoteUsersGroupFactory : public TCollectionFactoryImp<CRemoteUsersGroup> {
   public:
    HRESULT InitFactory();
    // Writes the users store.
    HRESULT Cleanup() override;
  };
  using FactoryClass = CRemoteUsersGroupFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(102)
  KV_BEGIN_CATEGORY_MAP(CRemoteUsersGroup)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteUsersGroup; }
  static TRemoteCollection& Collection() { return RemoteGroupsCollection(); }
  static HRESULT CreateCollection() { return CreateGroupsCollection(); }

  CRemoteUsersGroup() : users_events_(this) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct();
  // Stops listening before the framework lets go of the members.
  void FinalRelease();

  HRESULT get_Handle(uint32_t* handle) override;
  uint32_t get_value_flags(int32_t id) override;
  int32_t get_image_index() const { return 1; }

  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IPropertyObject*>(this); }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v);
  YString GetDescription() const { return description_; }
  HRESULT SetDescription(const YString& v);
  IPropertyObjectSet* GetUsers() const { return users_.Get(); }

  HRESULT IsValidGroupName(const YString& v) const;

 private:
  YString name_;
  YString description_;
  ComPtr<IPropertyObjectSet> users_;
  TPropertyObjectEventsImpl users_events_;
};
