// The sessions of one Earth view export: a group of the KML writer and the
// Earth session, run by the host. The Earth session waits on its worker
// until the viewer is ready and, once the writer has saved the file, has
// its command open it.
#pragma once

#include <atomic>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "framework/thread/group_engine_session.h"
#include "platform/shell/earth_viewer.h"

class TEarthViewCommand;

// The viewer is polled this often (on the process clock) while it starts;
// the worker sleeps in between, until the clock says so or a stop comes.
inline constexpr uint32_t kEarthReadyPollMs = 500;

class TEarthViewSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  TEarthViewSession() = default;
  ~TEarthViewSession() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  // Also wakes the worker's wait for the viewer.
  void Stop() override;

  // E_INVALIDARG without a command. Registers the viewer in the global
  // interface table for the worker; `writer` is the export whose file the
  // session opens and whose failure it reports; `generation` the command's
  // view it belongs to.
  HRESULT Init(IApplicationGE* viewer, TEarthViewCommand* command, IEngineSession* writer, uint32_t generation);

 protected:
  // The worker: waits until the viewer is ready, or a stop is requested.
  HRESULT Execute() override;
  HRESULT Commit() override;
  HRESULT Revert() override;

 private:
  void RevokeCookie();

  DWORD cookie_ = 0;
  ComPtr<IUnknown> command_unknown_;  // keeps the command alive until the end
  TEarthViewCommand* command_ = nullptr;
  ComPtr<IEngineSession> writer_;
  uint32_t generation_ = 0;
  std::atomic<bool> ran_{false};
};

// The group of one export: the writer, then the Earth session; it stops at
// the first child that fails or is stopped.
class TEarthExportGroupSession : public TGroupEngineSession {};

