// The processing session: runs one task of a processing run (static,
// stop-and-go or kinematic) through the processing core and reads its
// result file on commit.
//
// Prepare (host's thread): the task is written from the run's job and
// kept as text. Execute (worker): the core runs from the control window
// while the session holds the module's engine turn. Commit (host's
// thread): the result file is read into the job and the project inside the
// run's context, then the run counts the commit and takes its results
// step. Revert lets go of the run's context.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/engine_session.h"
#include "processing/engine/core/core_execute.h"
#include "processing/engine/run/processing_run.h"

// Session kinds of a processing run.
inline constexpr int32_t kSessionStatic = 1;
inline constexpr int32_t kSessionStopGo = 2;
inline constexpr int32_t kSessionKinematic = 3;

class TProcessingEngineSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  ~TProcessingEngineSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // Called by the run right after creation.
  void Init(TProcessingRun* run, int32_t kind);

  // Wakes the worker's message loop so that it sees the stop at once.
  void Stop() override;

  int32_t Kind() const { return kind_; }
  const YString& TaskText() const { return task_text_; }

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  HRESULT Commit() override;
  HRESULT Revert() override;

 private:
  TProcessingRun* run_ = nullptr;  // the run holds its sessions
  int32_t kind_ = 0;
  const std::vector<TProcVector*>* vectors_ = nullptr;
  const std::vector<TProcFan*>* fans_ = nullptr;
  YString task_text_;
  kvprocessing::TCoreWorkerWake wake_;
};

// A new processing session of `kind` for the run (one reference in `out`).
HRESULT CreateProcessingEngineSession(TProcessingRun* run, int32_t kind, IEngineSession** out);
