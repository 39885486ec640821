/*
 * Keeps an environment's agents and the stack of its open contexts, and lets callers reach them
 * from a bare IUnknown. The KVCo functions go through From, which asks the object for
 * IPropertyObjectEnvironment and gives null when it has none. Agents are held by reference but
 * contexts as plain pointers, so a context has to be taken out with ContextClosed before it goes.
 */
#include "platform/framework/environment.h"

#include <algorithm>

#include "platform/framework/undo.h"

TEnvironment::TEnvironment(bool with_undo_manager) {
  if (with_undo_manager) KVCoCreateUndoManager(&undo_manager_);
}

TEnvironment::~TEnvironment() { Close(); }

TEnvironment* TEnvironment::From(IUnknown* environment) {
  if (environment == nullptr) return nullptr;
  ComPtr<IPropertyObjectEnvironment> env;
  if (FAILED(environment->QueryInterface(IID_OF(IPropertyObjectEnvironment), env.AsVoidOut())) || !env)
    return nullptr;
  // The reference taken by the query ends on return, so the result is good only while the caller
  // keeps the environment alive.
  return env->GetFrameworkEnvironment();
}

HRESULT TEnvironment::RegisterAgent(IEnvironmentAgent* agent) {
  if (agent == nullptr) return E_POINTER;
  agents_.emplace_back(agent);
  return S_OK;
}

// Removes one entry only: an agent registered twice needs two calls to be gone.
HRESULT TEnvironment::UnregisterAgent(IEnvironmentAgent* agent) {
  auto it = std::find_if(agents_.begin(), agents_.end(), [&](auto& a) { return a.Get() == agent; });
  if (it == agents_.end()) return S_FALSE;
  agents_.erase(it);
  return S_OK;
}

std::vector<ComPtr<IEnvironmentAgent>> TEnvironment::Agents() const { return agents_; }

HRESULT TEnvironment::NotifyOpen() {
  // Runs over a copy, so an agent may register or unregister during its call without upsetting the
  // loop.
  auto agents = agents_;
  int32_t mode = CurrentContextMode();
  yqcom_detail::SetMode(2);
  for (auto& a : agents) a->OnContextCloseAction(nullptr, 0);
  yqcom_detail::SetMode(mode);
  return S_OK;
}

void TEnvironment::Close() {
  // Taken out first: an agent's notice may unregister agents (its own
  // included) or register new ones, which are dropped untold.
  std::vector<ComPtr<IEnvironmentAgent>> told;
  told.swap(agents_);
  for (auto& agent : told) agent->OnEnvironmentClose();
  agents_.clear();
}

void TEnvironment::ContextClosed(POExecutionContext* ctx) {
  auto it = std::find(open_.rbegin(), open_.rend(), ctx);
  // A reverse iterator's base lies one element further on, hence the step. With A, B, A open,
  // closing A removes the last one and leaves A, B.
  if (it != open_.rend()) open_.erase(std::next(it).base());
}

POExecutionContext* TEnvironment::EventsContext() const {
  if (closing_ != nullptr) return closing_;
  return open_.empty() ? nullptr : open_.back();
}

HRESULT KVCoCreateEnvironment(bool with_undo_manager, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TEnvironment>* env = nullptr;
  HRESULT hr = TComObject<TEnvironment>::Create(&env, with_undo_manager);
  *out = env ? static_cast<IPropertyObjectEnvironment*>(env) : nullptr;
  return hr;
}

HRESULT KVCoRegisterAgent(IUnknown* environment, IEnvironmentAgent* agent) {
  TEnvironment* env = TEnvironment::From(environment);
  return env ? env->RegisterAgent(agent) : E_INVALIDARG;
}

HRESULT KVCoUnregisterAgent(IUnknown* environment, IEnvironmentAgent* agent) {
  TEnvironment* env = TEnvironment::From(environment);
  return env ? env->UnregisterAgent(agent) : E_INVALIDARG;
}

HRESULT KVCoGetEventsMap(IUnknown* environment, const GUID* clsid, IObjectSetEventsMap** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TEnvironment* env = TEnvironment::From(environment);
  if (env == nullptr) return E_INVALIDARG;
  POExecutionContext* ctx = env->EventsContext();
  // No context is open or closing: S_FALSE with a null map, which a caller testing only for
  // failure would miss.
  if (ctx == nullptr) return S_FALSE;
  return ctx->GetEventsMap(clsid, out);
}
