// A stand-in for the DOP session of a processing run until the DOP
// computation comes: it computes nothing (every DOP valid flag stays 0),
// counts its commit among the run's results and calls the run's results
// step, so that a run whose DOP session is last still ends with its
// results written.
#pragma once

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/property_object.h"

class TProcessingRun;

class TCountDOPsSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  ~TCountDOPsSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  // Keeps the run (not held: the run holds this session) and its project;
  // progress 0, the working state.
  HRESULT Init(TProcessingRun* run, IPropertyObject* project);

  TProcessingRun* OwningRun() const { return run_; }
  IPropertyObject* Project() const { return project_.Get(); }

 protected:
  HRESULT Execute() override;
  HRESULT Commit() override;

 private:
  TProcessingRun* run_ = nullptr;
  ComPtr<IPropertyObject> project_;
};

// A new DOP session of the run over its project.
HRESULT CreateCountDOPsSession(TProcessingRun* run, IEngineSession** out);
