/*
 * Waits on a worker thread until the Earth viewer is ready, then lets the command open the
 * exported file or reports why there is none. Init puts the viewer into the global interface
 * table, Execute fetches the worker's own reference from there, and Commit or Revert gives the
 * entry back and passes the result to the command together with its view number.
 */
#include "kml/earth/earth_view_session.h"

#include "kml/earth/earth_view_command.h"
#include "platform/com/apartment.h"
#include "platform/com/loader.h"
#include "platform/ui/clock.h"


// The stop request must stand before the wake-up, or the woken wait would find no request and
// sleep on.
void TEarthViewSession::Stop() {
  IEngineSessionImplBase::Stop();
  kvui::WakeClockWaiters();  // the worker's wait for the viewer ends now
}

// The worker is joined first because it reads the cookie.
TEarthViewSession::~TEarthViewSession() {
  StopAndJoin();
  RevokeCookie();
}

HRESULT TEarthViewSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

void TEarthViewSession::RevokeCookie() {
  if (cookie_ == 0) return;
  ComPtr<IGlobalInterfaceTable> table;
  if (SUCCEEDED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_OF(IGlobalInterfaceTable), table.AsVoidOut())) &&
      table)
    table->RevokeInterfaceFromGlobal(cookie_);
  cookie_ = 0;
}

HRESULT TEarthViewSession::Init(IApplicationGE* viewer, TEarthViewCommand* command, IEngineSession* writer,
                                uint32_t generation) {
  if (command == nullptr) return E_INVALIDARG;
  ComPtr<IGlobalInterfaceTable> table;
  HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_OF(IGlobalInterfaceTable), table.AsVoidOut());
  if (FAILED(hr)) return hr;
  // Gives back the entry of an earlier Init, which the next call would otherwise overwrite.
  RevokeCookie();
  hr = table->RegisterInterfaceInGlobal(viewer, IID_OF(IApplicationGE), &cookie_);
  if (FAILED(hr)) {
    cookie_ = 0;
    return hr;
  }
  command_ = command;
  command_unknown_ = command->GetUnknown();
  writer_ = writer;
  generation_ = generation;
  return S_OK;
}

HRESULT TEarthViewSession::Execute() {
  // Lets Revert tell a failure of this session from that of a writer that kept it from running.
  ran_ = true;
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return hr;
  // The worker uses its own reference from the table, never the command's.
  ComPtr<IGlobalInterfaceTable> table;
  ComPtr<IApplicationGE> viewer;
  hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IGlobalInterfaceTable),
                        table.AsVoidOut());
  if (SUCCEEDED(hr)) hr = table->GetInterfaceFromGlobal(cookie_, IID_OF(IApplicationGE), viewer.AsVoidOut());
  // Ends on a failed call, on readiness or on a stop. Only the stop leaves a success code with the
  // request set, which becomes S_FALSE below.
  while (SUCCEEDED(hr)) {
    int32_t ready = 0;
    hr = viewer->IsInitialized(&ready);
    if (FAILED(hr) || ready != 0) break;
    if (kvui::WaitForClock(kvui::ClockNowMs() + kEarthReadyPollMs, [this] { return IsStopRequested(); })) break;
  }
  // Both references must be released before COM is closed on this thread.
  viewer = nullptr;
  table = nullptr;
  CoUninitialize();
  // A stopped wait is no failure: the group then opens nothing.
  return IsStopRequested() && SUCCEEDED(hr) ? S_FALSE : hr;
}

HRESULT TEarthViewSession::Commit() {
  RevokeCookie();
  if (command_ != nullptr) command_->OnEarthSessionEnd(S_OK, generation_);
  return S_OK;
}

HRESULT TEarthViewSession::Revert() {
  RevokeCookie();
  if (command_ == nullptr) return S_OK;
  // The Earth session's own failure, else the writer's: either turns the
  // view off. A stopped run reports nothing and leaves the view as it was.
  HRESULT code = ran_ ? GetCurrentState() : S_OK;
  if (SUCCEEDED(code) && writer_) {
    uint8_t percent = 0;
    const HRESULT writer_state = writer_->GetProgressState(&percent);
    if (FAILED(writer_state)) code = writer_state;
  }
  if (FAILED(code)) command_->OnEarthSessionEnd(code, generation_);
  return S_OK;
}
