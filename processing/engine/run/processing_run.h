// What the sessions of one processing run reach in their run. The run's
// group session (`TProcessingGroupSession`) implements it; the processing,
// RTK, DOP and import sessions hold it without owning it, and tests stand
// in for it with a small run of their own.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"
#include "processing/engine/job/engine_modes.h"
#include "processing/engine/job/proc_job.h"

class TGroupEngineSessionImpl;
class TProcessingUndoAction;

class TProcessingRun {
 public:
  // The run as a COM object: a session's worker holds a reference on it
  // for as long as it works.
  virtual IUnknown* RunUnknown() = 0;
  // The group session that runs the run's children, for a child that adds
  // sessions to it (the automatic import); none for a run of a test that
  // runs its sessions itself.
  virtual TGroupEngineSessionImpl* Group() { return nullptr; }
  virtual IPropertyObject* Project() const = 0;
  // The run's snapshot of the processing options (an options object).
  virtual IPropertyObject* Options() const = 0;
  // The run folder, ending with the folder separator.
  virtual const YString& RunFolder() const = 0;
  virtual TProcJob& Job() = 0;
  // Static, stop-and-go and kinematic engine modes of the run.
  virtual TEngineModes EngineModes() const = 0;
  // The context every result of the run is written in; it carries the
  // run's undo unit.
  virtual POExecutionContext& Context() = 0;
  // The run's undo action; null when the context has no undo manager.
  virtual TProcessingUndoAction* UndoAction() const = 0;
  virtual const TComLogStream& Log() const = 0;
  virtual IUnknown* Environment() const = 0;
  // A result-producing session (processing, RTK or DOP) has committed;
  // `rtk` for an RTK session.
  virtual void CountCommit(bool rtk) = 0;
  // The run's results step, called by each result-producing session at
  // the end of its commit: kSessionGoesOn while sessions are still to
  // commit; after the last, the processed points and the observation
  // results are written and the answer is 0, or 1 when nothing was
  // processed.
  virtual HRESULT ResultsStep() = 0;

 protected:
  ~TProcessingRun() = default;
};
