// Listening to the committed contexts of one environment without being an
// agent of one's own: a listener (a view, a command) hands itself to an
// environment agent, which the environment calls like any agent and which
// passes the calls on. The environment keeps the agent; the listener keeps
// the agent and closes it when it no longer wants to hear.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/environment.h"

// What an agent passes on. Calls come on the environment's thread, with the
// closing context current in mode 1 (see IEnvironmentAgent).
class TContextListener {
 public:
  // Pass 0 (bookkeeping), then pass 1 (changes of one's own).
  virtual HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass);
  // After every agent had both passes; the context's events maps are whole.
  virtual HRESULT OnContextClosed(POExecutionContext* ctx);
  // The release notice: the environment closed and its agent let go of the
  // listener. No call follows; the agent is closed already.
  virtual void OnAgentRelease();

 protected:
  ~TContextListener() = default;
};

// The agent between an environment and one listener. It holds neither: the
// environment (which holds the agent) and the listener (which holds the
// agent and closes it before it goes) outlive their use here.
class IEnvironmentAgentImplBase : public IEnvironmentAgent {
 public:
  // Registers the agent with `environment` and passes its committed context
  // closes to `listener`. E_POINTER without a listener, E_INVALIDARG for an
  // object that is no environment, E_UNEXPECTED when already registered.
  HRESULT Init(TContextListener* listener, IUnknown* environment);
  // Unregisters the agent; nothing more reaches the listener. S_FALSE when
  // it was not registered (never, or its environment closed).
  HRESULT Close();
  bool IsRegistered() const { return environment_ != nullptr; }

  // IEnvironmentAgent: the environment's opening call (no context) is not
  // passed on.
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override;
  HRESULT OnContextClose(POExecutionContext* ctx) override;
  // Forgets the environment, then sends the listener its release notice.
  HRESULT OnEnvironmentClose() override;

 protected:
  virtual ~IEnvironmentAgentImplBase() = default;

 private:
  TContextListener* listener_ = nullptr;
  IUnknown* environment_ = nullptr;
};

// The agent as a COM object: Create hands out a new one with one reference,
// the caller's (`ComPtr<IEnvironmentAgentImpl> agent; Create(&agent)`).
class IEnvironmentAgentImpl : public TComObjectRoot, public IEnvironmentAgentImplBase {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEnvironmentAgent>(this, iid, ppv);
  }
  static HRESULT Create(IEnvironmentAgentImpl** out);
};
