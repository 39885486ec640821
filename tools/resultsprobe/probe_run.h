// The processing run the probe's DOP computation sits in: only its job's
// point table is filled (the stations, read from the occupations' points
// the way a run reads them); the probe computes an observation at a time
// and never runs or commits the session, so the run's options, context,
// folder and results step stay empty.
#pragma once

#include "platform/framework/engine_session.h"
#include "processing/engine/run/processing_run.h"

namespace resultsprobe {

class TProbeRun : public TProcessingRun {
 public:
  explicit TProbeRun(IPropertyObject* project) : project_(project) { job_.project = TComPropertyObject(project); }
  IUnknown* RunUnknown() override { return nullptr; }
  IPropertyObject* Project() const override { return project_; }
  IPropertyObject* Options() const override { return nullptr; }
  const YString& RunFolder() const override { return folder_; }
  TProcJob& Job() override { return job_; }
  TEngineModes EngineModes() const override { return {}; }
  POExecutionContext& Context() override { return context_; }
  TProcessingUndoAction* UndoAction() const override { return nullptr; }
  const TComLogStream& Log() const override { return log_; }
  IUnknown* Environment() const override { return nullptr; }
  void CountCommit(bool) override {}
  HRESULT ResultsStep() override { return S_OK; }

 private:
  IPropertyObject* project_;
  YString folder_;
  TProcJob job_;
  POExecutionContext context_;
  TComLogStream log_;
};

}  // namespace resultsprobe
