// The occupation filter: an agent of each project environment that hands
// new, unfiltered GPS occupations, grouped by raw-data file, to filter
// sessions that run the processing core in its raw-filter mode. Property
// 78 of an occupation is the filter's mark: empty until filtered, then the
// RMS of the position the core gave (-1 when it gave no accuracy).
#pragma once

#include <memory>

#include "framework/module/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/property_object.h"
#include "platform/framework/wrappers.h"

class TOccupIndex;

class TOccupFilter : public CComObjectRoot, public IEnvironmentAgent {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // The job the environment serves and the environment, neither owned (the
  // environment holds the agent), and the engine's occupation index, which
  // the agent shares.
  HRESULT Init(IPropertyObject* project, IUnknown* environment, TOccupIndex* index);

  // Collects new occupations without a filter mark on the second pass of a
  // closing context and, when new ones or a new raw-data file came, hands
  // one filter session per raw-data file group to the host.
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override;
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }

  // The occupations waiting for their group's session.
  const TComPropertyObjectSet& Pending() const { return pending_; }

 private:
  void Regroup(POExecutionContext* ctx);

  IPropertyObject* project_ = nullptr;
  TComPropertyObjectSet pending_;
  IUnknown* environment_ = nullptr;
  std::shared_ptr<TOccupIndex> index_;
  bool regroup_needed_ = false;
};

// A new occupation-filter agent initialised with the job, the engine (as
// options; not used), the environment and the engine's occupation index
// (one reference in `out`).
HRESULT CreateOccupFilter(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                          TOccupIndex* index, IEnvironmentAgent** out);
