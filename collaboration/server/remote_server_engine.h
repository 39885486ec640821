// The "RemoteServer" command and the agent it makes for each project
// environment. Executing the command does nothing: a project runs its
// server by its property 61 alone. Told about a project environment, the
// engine makes an agent there whose window is the job's server connection
// (found again by FindRemoteServerConnection).
#pragma once

#include <map>

#include "collaboration/server/remote_server_ids.h"
#include "collaboration/server/remote_server_window.h"
#include "framework/module/com_object.h"
#include "framework/module/object_map.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/factory_templates.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/environment.h"
#include "platform/framework/yqcom.h"

// The server's options: none; the class exists for the framework's sake
// and makes no objects for anyone else.
class TRemoteServerOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class TFactory : public TMapPropertyObjectFactory_Obj_A<TRemoteServerOptions> {
   public:
    HRESULT InitFactory();
    HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
      if (out != nullptr) *out = nullptr;
      return out != nullptr ? E_FAIL : E_POINTER;
    }
  };
  using FactoryClass = TFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteServerOptions; }
  KV_BEGIN_CATEGORY_MAP(TRemoteServerOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()

  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() final { return GetFactory<TRemoteServerOptions>(); }
};

class TRemoteServerEngine;

// One per project environment: owns the server window.
class TRemoteServer : public CComObjectRoot, public IEnvironmentAgent {
 public:
  virtual ~TRemoteServer();
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT OnContextCloseAction(POExecutionContext*, int32_t) override { return S_OK; }
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }
  // The job closes: the server stops and its window goes.
  HRESULT OnEnvironmentClose() override;

  HRESULT Init(TRemoteServerEngine* engine, IUnknown* environment, IUnknown* global, IPropertyObject* project,
               IPropertyObject* options);
  TRemoteServerWnd* Window() const { return window_.get(); }
  void ForgetEngine() { engine_ = nullptr; }

 private:
  void DestroyWindow();

  std::unique_ptr<TRemoteServerWnd> window_;
  TRemoteServerEngine* engine_ = nullptr;
  IUnknown* global_ = nullptr;      // not held
  IUnknown* environment_ = nullptr;  // not held
};

class TRemoteServerEngine : public IEngineImpl,
                            public TRemoteServerOptions,
                            public TPropertyObjectCommand,
                            public IKorvelToolsClassCategory,
                            public CComCoClass<TRemoteServerEngine> {
 public:
  TRemoteServerEngine();
  ~TRemoteServerEngine() override;

  KV_DECLARE_REGISTRY_RESOURCEID(kServerRegistryScript)
  KV_BEGIN_CATEGORY_MAP(TRemoteServerEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                              IEngineSession** out) override;
  HRESULT NotifyEnvironment(IUnknown* environment, int32_t flag) override;
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  void Forget(IUnknown* global, TRemoteServer* agent);
  // The agent made for a global environment, or null.
  TRemoteServer* AgentOf(IUnknown* global) const;

 protected:
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  IPropertyObject* AsOptions() { return static_cast<TMapPropertyObjectImp*>(this); }
  std::map<IUnknown*, TRemoteServer*> agents_;
};

// What the server window's terminal binds: every server of the process
// from the next one made on (tests and the session host choose loopback
// and free ports; the product listens on 5060).
void SetRemoteServerSetup(const TSIP::TConnectionSetup& setup);
TSIP::TConnectionSetup RemoteServerSetup();
