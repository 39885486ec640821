// The host's environments: the framework side (undo manager, agents,
// contexts) plus the services the host hands out through IServiceProvider,
// the log (service and interface IID_OF(ILogStream)) and the options store
// (IID_OF(IOptionsStore)), and the runner of command results.
#pragma once

#include <memory>

#include "platform/com/service_provider.h"
#include "platform/framework/environment.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/options_store.h"
#include "platform/host/session_runner.h"

class THostEnvironment;
// The host side of an environment object.
struct IHostEnvironment : IUnknown {
  virtual THostEnvironment* GetHostEnvironment() = 0;
};
KV_DEFINE_IID(IHostEnvironment, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1060");

class THostEnvironment : public TEnvironment, public IServiceProvider, public IHostEnvironment {
 public:
  // Made on the user-interface thread, which runs its sessions.
  THostEnvironment(ILogStream* log, IOptionsStore* options);
  ~THostEnvironment() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectEnvironment, IServiceProvider, IHostEnvironment>(this, iid, ppv);
  }
  THostEnvironment* GetHostEnvironment() override { return this; }
  HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;

  // The host side of an environment object, or null.
  static THostEnvironment* From(IUnknown* environment);

  ILogStream* Log() const { return log_.Get(); }
  IOptionsStore* Options() const { return options_.Get(); }
  TSessionRunner& Runner() { return *runner_; }

 private:
  ComPtr<ILogStream> log_;
  ComPtr<IOptionsStore> options_;
  std::unique_ptr<TSessionRunner> runner_;
};

// A new environment over a log and an options store (new empty ones when
// null).
HRESULT KVCoCreateHostEnvironment(ILogStream* log, IOptionsStore* options, IUnknown** out);
// The process's root environment, made on first use (on the user-interface
// thread); add-referenced.
HRESULT KVCoGetRootEnvironment(IUnknown** out);

// Hands a session (a command's result) to the host, which runs it in the
// environment's runner with a section "Session" of the log given, else of
// the environment's log. The host never waits for the end here, whatever
// `wait` says; `result` (may be null) is set to null. E_INVALIDARG for an
// environment the host did not make or an object that is no session.
HRESULT KVCoAccomodateCommandResult(IUnknown* environment, IUnknown* session, IUnknown* command, int32_t sub_id,
                                    IUnknown* selection, ILogStream* log, uint32_t flags, bool wait,
                                    IUnknown** result);
