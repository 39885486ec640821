/*
 * Passes the calls an environment makes on its agent to one listener. Init ties the two together,
 * and either side can end the tie: Close for the listener, OnEnvironmentClose for the environment.
 * Both clear the pointers before they call out, so a call that comes back in finds the agent
 * already closed.
 */
#include "platform/framework/context_listener.h"

HRESULT TContextListener::OnContextCloseAction(POExecutionContext*, int32_t) { return S_OK; }
HRESULT TContextListener::OnContextClosed(POExecutionContext*) { return S_OK; }
void TContextListener::OnAgentRelease() {}

HRESULT IEnvironmentAgentImplBase::Init(TContextListener* listener, IUnknown* environment) {
  if (listener == nullptr) return E_POINTER;
  if (environment_ != nullptr) return E_UNEXPECTED;
  TEnvironment* framework = TEnvironment::From(environment);
  if (framework == nullptr) return E_INVALIDARG;
  // The pointers are set only once registration has succeeded, so after a failure the agent counts
  // as unregistered and Init may be tried again.
  HRESULT hr = framework->RegisterAgent(this);
  if (FAILED(hr)) return hr;
  listener_ = listener;
  environment_ = environment;
  return S_OK;
}

HRESULT IEnvironmentAgentImplBase::Close() {
  // Kept in a local because the members are cleared first; a second Close then finds null and
  // answers S_FALSE.
  IUnknown* environment = environment_;
  listener_ = nullptr;
  environment_ = nullptr;
  if (environment == nullptr) return S_FALSE;
  // Last: the environment may hold the agent's last reference.
  return KVCoUnregisterAgent(environment, this);
}

HRESULT IEnvironmentAgentImplBase::OnContextCloseAction(POExecutionContext* ctx, int32_t pass) {
  if (ctx == nullptr || listener_ == nullptr) return S_OK;
  return listener_->OnContextCloseAction(ctx, pass);
}

HRESULT IEnvironmentAgentImplBase::OnContextClose(POExecutionContext* ctx) {
  if (ctx == nullptr || listener_ == nullptr) return S_OK;
  return listener_->OnContextClosed(ctx);
}

HRESULT IEnvironmentAgentImplBase::OnEnvironmentClose() {
  TContextListener* listener = listener_;
  listener_ = nullptr;
  environment_ = nullptr;
  // The listener may close or release the agent from its notice.
  ComPtr<IEnvironmentAgent> keep(this);
  if (listener != nullptr) listener->OnAgentRelease();
  return S_OK;
}

HRESULT IEnvironmentAgentImpl::Create(IEnvironmentAgentImpl** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<IEnvironmentAgentImpl>* agent = nullptr;
  HRESULT hr = TComObject<IEnvironmentAgentImpl>::Create(&agent);
  *out = agent;
  return hr;
}
