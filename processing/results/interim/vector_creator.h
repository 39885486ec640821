// A stand-in for the agent that keeps a job's GPS observations in step with
// its occupations, until the observation builder comes: it builds static
// vectors only. When a change brings new occupations, every two enabled
// static occupations (kind 3) on points of different names whose spans
// (9, 10) overlap by at least the minimum time get one static-vector
// observation, never a second one for the same pair.
#pragma once

#include "framework/module/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/posts.h"
#include "platform/framework/wrappers.h"
#include "processing/results/index/occup_index.h"

class TVectorCreator : public CComObjectRoot, public IEnvironmentAgent, public TPOPostTarget {
 public:
  TVectorCreator() : options_events_(this) {}
  ~TVectorCreator() override;
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // Keeps the job's member sets, the options (whose 11 is the minimum time
  // in seconds) and the index, which it fills with the job's occupations.
  HRESULT Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment, TOccupIndex* index);

  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override;
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }

  uint32_t MinTime() const { return min_time_; }

 protected:
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IEnvironmentAgent*>(this); }

 private:
  void BuildStaticVectors(POExecutionContext* ctx);
  bool HasVectorFor(IPropertyObject* a, IPropertyObject* b) const;

  IPropertyObject* project_ = nullptr;  // the environment holds the agent and the job
  TComPropertyObject options_;
  IUnknown* environment_ = nullptr;
  TOccupIndex* index_ = nullptr;
  TComPropertyObjectSet occupations_;
  TComPropertyObjectSet observations_;
  TPropertyObjectEventsImpl options_events_;
  uint32_t min_time_ = 0;
};
