// The remote client's options ("RemoteClientOptions"): the server to log in
// to, the user and password, and the job the server serves. The command is
// such an object; the options dialog edits it before each connection.
#pragma once

#include "collaboration/client/remote_client_ids.h"
#include "framework/module/object_map.h"
#include "framework/propobj/factory_templates.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/yqcom.h"

class TRemoteClientOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class TFactory : public TMapPropertyObjectFactory_Obj_A<TRemoteClientOptions> {
   public:
    HRESULT InitFactory();
    // The options exist only as the command: E_FAIL to anyone else.
    HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
      if (out != nullptr) *out = nullptr;
      return out != nullptr ? E_FAIL : E_POINTER;
    }
  };
  using FactoryClass = TFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteClientOptions; }
  KV_BEGIN_CATEGORY_MAP(TRemoteClientOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()

  TRemoteClientOptions();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  // The options factory, also for the command deriving from the options.
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TRemoteClientOptions>(); }

  YString GetServer() const { return server_; }
  HRESULT SetServer(const YString& v) { return SetText(kClientServer, server_, v); }
  YString GetUser() const { return user_; }
  HRESULT SetUser(const YString& v) { return SetText(kClientUser, user_, v); }
  YString GetPassword() const { return password_; }
  HRESULT SetPassword(const YString& v) { return SetText(kClientPassword, password_, v); }
  YString GetJob() const { return job_; }
  HRESULT SetJob(const YString& v) { return SetText(kClientJob, job_, v); }
  HRESULT IsValidText(const YString&) const { return S_OK; }

 private:
  HRESULT SetText(int32_t id, YString& member, const YString& value);

  YString server_ = "localhost";
  YString user_ = "user1";
  YString password_;
  YString job_ = "RemoteServerJob";
};
