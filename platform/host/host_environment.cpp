#include "platform/host/host_environment.h"

THostEnvironment::THostEnvironment(ILogStream* log, IOptionsStore* options)
    : TEnvironment(true), log_(log), options_(options), runner_(std::make_unique<TSessionRunner>()) {
  if (!log_) KVCoCreateLog("Host", &log_);
  if (!options_) KVCoCreateOptionsStore(&options_);
}

THostEnvironment::~THostEnvironment() = default;

HRESULT THostEnvironment::QueryService(REFGUID service, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (service == IID_OF(ILogStream) && log_) return log_->QueryInterface(riid, ppv);
  if (service == IID_OF(IOptionsStore) && options_) return options_->QueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

THostEnvironment* THostEnvironment::From(IUnknown* environment) {
  if (environment == nullptr) return nullptr;
  ComPtr<IHostEnvironment> host;
  if (FAILED(environment->QueryInterface(IID_OF(IHostEnvironment), host.AsVoidOut())) || !host) return nullptr;
  return host->GetHostEnvironment();
}

HRESULT KVCoCreateHostEnvironment(ILogStream* log, IOptionsStore* options, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<THostEnvironment>* env = nullptr;
  HRESULT hr = TComObject<THostEnvironment>::Create(&env, log, options);
  if (env != nullptr) *out = static_cast<IPropertyObjectEnvironment*>(env);
  return hr;
}

HRESULT KVCoGetRootEnvironment(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  // Made and used on the user-interface thread only; kept for the process.
  static IUnknown* root = [] {
    IUnknown* env = nullptr;
    KVCoCreateHostEnvironment(nullptr, nullptr, &env);
    return env;
  }();
  *out = root;
  if (root == nullptr) return E_OUTOFMEMORY;
  root->AddRef();
  return S_OK;
}

HRESULT KVCoAccomodateCommandResult(IUnknown* environment, IUnknown* session, IUnknown*, int32_t, IUnknown*,
                                    ILogStream* log, uint32_t, bool, IUnknown** result) {
  if (result != nullptr) *result = nullptr;
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr || session == nullptr) return E_INVALIDARG;
  ComPtr<IEngineSession> engine_session;
  if (FAILED(session->QueryInterface(IID_OF(IEngineSession), engine_session.AsVoidOut())) || !engine_session)
    return E_INVALIDARG;
  return host->Runner().Run(engine_session.Get(), environment, log ? log : host->Log(), "Session");
}
