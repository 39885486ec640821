#include "processing/results/interim/count_dops_session.h"

#include <new>

#include "processing/engine/run/processing_run.h"

HRESULT TCountDOPsSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TCountDOPsSession::Init(TProcessingRun* run, IPropertyObject* project) {
  run_ = run;
  project_ = project;
  SetProgress(0);
  SetCurrentState(kSessionWorking);
  return S_OK;
}

HRESULT TCountDOPsSession::Execute() {
  SetProgress(100);
  return S_OK;
}

HRESULT TCountDOPsSession::Commit() {
  if (run_ == nullptr) return S_OK;
  run_->CountCommit(false);
  const HRESULT hr = run_->ResultsStep();
  // The results step goes on while others are still to commit; that is no
  // failure of this session.
  return hr == kSessionGoesOn ? S_OK : hr;
}

HRESULT CreateCountDOPsSession(TProcessingRun* run, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<TCountDOPsSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  session->AddRef();
  HRESULT hr = session->FinalConstruct();
  if (SUCCEEDED(hr)) hr = session->Init(run, run != nullptr ? run->Project() : nullptr);
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  *out = session;
  return S_OK;
}
