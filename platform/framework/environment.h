// The framework's side of an environment (the root or a project's): its
// undo manager, its agents in registration order and its open contexts.
// The host's environment object hands it out through
// IPropertyObjectEnvironment.
#pragma once

#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/execution_context.h"

// Told when a context of its environment closes with commit: every agent
// gets pass 0 (bookkeeping), then every agent pass 1 (changes of its own),
// then OnContextClose, all with the context current in mode 1. While the
// environment opens (mode 2) each agent gets the first call with no context.
// When the environment closes (TEnvironment::Close, or its end) each agent
// is told before the environment drops it.
struct IEnvironmentAgent : IUnknown {
  virtual HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) = 0;
  virtual HRESULT OnContextClose(POExecutionContext* ctx) = 0;
  virtual HRESULT OnEnvironmentClose() { return S_OK; }
};
KV_DEFINE_IID(IEnvironmentAgent, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1020");

class TEnvironment;
struct IPropertyObjectEnvironment : IUnknown {
  virtual TEnvironment* GetFrameworkEnvironment() = 0;
};
KV_DEFINE_IID(IPropertyObjectEnvironment, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1021");

class TEnvironment : public TComObjectRoot, public IPropertyObjectEnvironment {
 public:
  explicit TEnvironment(bool with_undo_manager);
  virtual ~TEnvironment();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectEnvironment>(this, iid, ppv);
  }
  TEnvironment* GetFrameworkEnvironment() override { return this; }

  // The framework side of any environment object, or null.
  static TEnvironment* From(IUnknown* environment);

  IOleUndoManager* GetUndoManager() const { return undo_manager_.Get(); }
  HRESULT RegisterAgent(IEnvironmentAgent* agent);
  HRESULT UnregisterAgent(IEnvironmentAgent* agent);
  std::vector<ComPtr<IEnvironmentAgent>> Agents() const;
  // Runs the agents' opening call in mode 2.
  HRESULT NotifyOpen();
  // Tells the agents that the environment closes, in registration order,
  // and drops them (agents registered meanwhile untold). The destructor does
  // the same for an environment never closed.
  void Close();

  // Bookkeeping of the contexts that belong to it.
  void ContextOpened(POExecutionContext* ctx) { open_.push_back(ctx); }
  void ContextClosed(POExecutionContext* ctx);
  void SetClosingContext(POExecutionContext* ctx) { closing_ = ctx; }
  // The closing context while agents run, else the innermost open one.
  POExecutionContext* EventsContext() const;

 private:
  ComPtr<IOleUndoManager> undo_manager_;
  std::vector<ComPtr<IEnvironmentAgent>> agents_;
  std::vector<POExecutionContext*> open_;
  POExecutionContext* closing_ = nullptr;
};

// A new environment with (or without) an undo manager of its own.
HRESULT KVCoCreateEnvironment(bool with_undo_manager, IUnknown** out);
HRESULT KVCoRegisterAgent(IUnknown* environment, IEnvironmentAgent* agent);
HRESULT KVCoUnregisterAgent(IUnknown* environment, IEnvironmentAgent* agent);
// The events map of the environment's closing or innermost open context.
HRESULT KVCoGetEventsMap(IUnknown* environment, const GUID* clsid, IObjectSetEventsMap** out);
