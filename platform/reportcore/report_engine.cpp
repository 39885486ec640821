/*
 * Finds the top object, the project, that a report run works on and sets up an item session for
 * it. The project comes from the first selected object by climbing its owner chain, or from the
 * host environment when the selection yields no object. Session creation tells the new session its
 * run first and then copies the engine's own option values into it; a failing step returns before
 * the session is handed out. The applicability test climbs the same owner chains and compares the
 * tops it reaches.
 */
#include "platform/reportcore/report_engine.h"

#include "platform/host/host_environment.h"

namespace kv::report {

ComPtr<IPropertyObject> ProjectOfEnvironment(IUnknown* environment) {
  THostEnvironment* host = THostEnvironment::From(environment);
  return host != nullptr ? ComPtr<IPropertyObject>(host->Project()) : ComPtr<IPropertyObject>();
}

ComPtr<IPropertyObject> ProjectOfObject(IPropertyObject* object) {
  ComPtr<IPropertyObject> top(object);
  // An owner chain is free of cycles (the framework refuses them); the
  // bound only keeps a damaged one from holding the caller.
  for (int depth = 0; top && depth < 1024; ++depth) {
    ComPtr<IPropertyObject> owner;
    if (top->get_Object(kPropOwner, &owner, 0) != S_OK || !owner) break;
    top = owner;
  }
  return top;
}

ComPtr<IPropertyObject> ProjectOfRun(IPropertyObjectSet* selection, IUnknown* environment) {
  if (selection != nullptr && selection->count() > 0) {
    ComPtr<IPropertyObject> first;
    // A first object that cannot be fetched is treated like an empty selection: the environment's
    // project is used.
    if (SUCCEEDED(selection->get_at(0, &first)) && first) return ProjectOfObject(first);
  }
  return ProjectOfEnvironment(environment);
}

}  // namespace kv::report

namespace {
// COM identity: two interface pointers of one object answer one IUnknown.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, ua.AsVoidOut());
  b->QueryInterface(IID_IUnknown, ub.AsVoidOut());
  return ua && ua.Get() == ub.Get();
}
}  // namespace

HRESULT CReportEngine::CreateReportEngineSession(IPropertyObjectSet* selection, IUnknown* environment,
                                                 uint32_t flags, IObjectFilter* filter, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IEngineSession* made = CreateSessionObject();
  if (made == nullptr) return E_OUTOFMEMORY;
  // The object arrives with a count of 0, so this pointer is its sole owner and the early returns
  // below destroy it.
  ComPtr<IEngineSession> session(made);  // the first reference
  ComPtr<IReportSessionSetup> setup = session.As<IReportSessionSetup>();
  if (!setup) return E_NOINTERFACE;
  HRESULT hr = setup->SetReportRun(environment, kv::report::ProjectOfRun(selection, environment).Get(), filter, flags);
  if (FAILED(hr)) return hr;
  // The engine is its item's options object; the session's options part
  // takes the item's values for this run.
  ComPtr<IPropertyObject> options;
  QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut());
  ComPtr<IPropertyObject> session_options = session.As<IPropertyObject>();
  if (options && session_options) {
    hr = options->CopyObject(session_options, 0, nullptr);
    if (FAILED(hr)) return hr;
  }
  *out = session.Detach();
  return S_OK;
}

HRESULT CReportEngine::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t, uint32_t) {
  ComPtr<IPropertyObject> project = kv::report::ProjectOfEnvironment(environment);
  if (!project) return S_FALSE;
  if (selection == nullptr) return S_OK;
  const uint32_t count = selection->count();
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(selection->get_at(i, &object)) || !object) return S_FALSE;
    // One object of another project makes the whole selection unfit; an empty selection skips the
    // loop and is accepted.
    if (!SameObject(kv::report::ProjectOfObject(object).Get(), project.Get())) return S_FALSE;
  }
  return S_OK;
}
