// The "RemoteClient" command with its options, and the remote client agent
// it makes for every project environment it hears of. The agent owns the
// project's client connection window; "RemoteClient" asks for the options
// and logs in, "Disconnect RemoteClient" logs out.
#pragma once

#include <memory>

#include "collaboration/client/remote_client_options.h"
#include "collaboration/client/remote_client_window.h"
#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/environment.h"

// Where the client windows bind and whom they invite: the product uses the
// defaults (ports 5061 and 5060); tests and sessions on loopback set their
// own before the project opens.
void SetRemoteClientConnectionSetup(const TSIP::TConnectionSetup& setup);
TSIP::TConnectionSetup RemoteClientConnectionSetup();

class TRemoteClient : public CComObjectRoot, public IEnvironmentAgent {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  virtual ~TRemoteClient();

  // Makes the window for the environment and registers its connection.
  HRESULT Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment);

  HRESULT OnContextCloseAction(POExecutionContext*, int32_t) override { return S_OK; }
  // With the change export on, writes what the closed context changed.
  HRESULT OnContextClose(POExecutionContext* ctx) override;
  // Logs out and lets the window go before the environment does.
  HRESULT OnEnvironmentClose() override;

  TRemoteClientWnd* Window() const { return window_.get(); }
  // Nothing in the product turns the change export on; tests do.
  void SetChangeExportForTests(bool on) { changeExport_ = on; }
  bool ChangeExport() const { return changeExport_; }

 private:
  void CloseWindow();

  IPropertyObject* project_ = nullptr;
  ComPtr<IPropertyObject> options_;
  IUnknown* environment_ = nullptr;
  bool changeExport_ = false;
  std::unique_ptr<TRemoteClientWnd> window_;
};

class TRemoteClientEngine : public TRemoteClientOptions,
                            public TPropertyObjectCommand,
                            public IKorvelToolsClassCategory,
                            public CComCoClass<TRemoteClientEngine> {
 public:
  TRemoteClientEngine();

  KV_DECLARE_REGISTRY_RESOURCEID(kRemoteClientRegistryScript)
  KV_BEGIN_CATEGORY_MAP(TRemoteClientEngine)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_RemoteClientEngine; }

  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  HRESULT NotifyEnvironment(IUnknown* environment, int32_t flag) override;
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  IPropertyObject* AsOptions() { return static_cast<TRemoteClientOptions*>(this); }
};

// The client window of the environment's project, or null.
TRemoteClientWnd* FindRemoteClientWindow(IUnknown* environment);
// The client agent of the environment's project, or null.
TRemoteClient* FindRemoteClientAgent(IUnknown* environment);
