// A processing run of its own for tests of the sessions a run holds: it
// counts commits and results steps and answers the results step as the
// real run does (goes on until every awaited result has committed).
#pragma once

#include "platform/framework/engine_session.h"
#include "processing/engine/run/processing_run.h"

class TStandInRun : public TProcessingRun {
 public:
  explicit TStandInRun(IPropertyObject* project = nullptr, int32_t awaited = 1)
      : project_(project), awaited_(awaited) {}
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
  void CountCommit(bool) override { ++commits; }
  HRESULT ResultsStep() override {
    ++results_steps;
    return commits < awaited_ ? kSessionGoesOn : S_OK;
  }

  int32_t commits = 0;
  int32_t results_steps = 0;

 private:
  IPropertyObject* project_;
  int32_t awaited_;
  YString folder_;
  TProcJob job_;
  POExecutionContext context_;
  TComLogStream log_;
};
