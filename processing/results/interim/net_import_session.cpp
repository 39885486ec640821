#include "processing/results/interim/net_import_session.h"

#include <new>

#include "processing/engine/run/processing_run.h"

HRESULT CNetImportSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CNetImportSession::Init(TProcessingRun* run, IPropertyObjectSet* wanted) {
  run_ = run;
  project_ = run != nullptr ? run->Project() : nullptr;
  wanted_ = wanted;
  SetProgress(0);
  SetCurrentState(kSessionWorking);
  return S_OK;
}

HRESULT CNetImportSession::Execute() {
  SetProgress(100);
  return S_OK;
}

HRESULT CreateNetImportSession(TProcessingRun* run, IPropertyObjectSet* wanted, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<CNetImportSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  session->AddRef();
  HRESULT hr = session->FinalConstruct();
  if (SUCCEEDED(hr)) hr = session->Init(run, wanted);
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  *out = session;
  return S_OK;
}
