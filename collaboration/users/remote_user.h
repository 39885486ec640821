// A remote user: one person who may log in to a shared project, with the
// groups the person belongs to. Users are not project data: each lives once
// per process, in the users class collection.
#pragma once

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"

class CRemoteUser : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CRemoteUser> {
 public:
  class CRemoteUserFactory : public TCollectionFactoryImp<CRemoteUser> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CRemoteUserFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CRemoteUser)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteUser; }
  static TRemoteCollection& Collection() { return RemoteUsersCollection(); }
  static HRESULT CreateCollection() { return CreateUsersCollection(); }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct();

  // Users have no object handle.
  HRESULT get_Handle(uint32_t* handle) override;
  uint32_t get_value_flags(int32_t id) override;
  int32_t get_image_index() const { return 2; }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v);
  YString GetDescription() const { return description_; }
  HRESULT SetDescription(const YString& v);
  // Kept as typed: the server's digest check needs the clear password.
  YString GetPassword() const { return password_; }
  HRESULT SetPassword(const YString& v);
  YString GetFullName() const { return full_name_; }
  HRESULT SetFullName(const YString& v);
  IPropertyObjectSet* GetGroups() const { return groups_.Get(); }

  HRESULT IsValidUserName(const YString& v) const;
  HRESULT IsValidFullName(const YString& v) const;
  HRESULT IsValidPassword(const YString& v) const;

 private:
  YString name_;
  YString description_;
  YString password_;
  YString full_name_;
  ComPtr<IPropertyObjectSet> groups_;
};
