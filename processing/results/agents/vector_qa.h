// The vector quality agent: an agent of each job environment that keeps the
// processing results of GPS observations from outliving the occupations
// they were computed from. When an occupation's times, its enabled flag,
// its antenna set-up or its offsets change, the results of every
// observation it takes part in (as base or rover) are emptied in the
// context of that change, so that undoing the change brings them back.
#pragma once

#include "framework/module/com_object.h"
#include "platform/framework/environment.h"
#include "platform/framework/property_object.h"

class TVectorQA : public CComObjectRoot, public IEnvironmentAgent {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // On the second pass of a closing context, clears the results of the
  // observations of every GPS occupation the context changed in a way that
  // makes them stale. Always S_OK.
  HRESULT OnContextCloseAction(POExecutionContext* ctx, int32_t pass) override;
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }

  // The results of each observation of the occupation, base side first.
  static void ClearOccupationResults(IPropertyObject* occupation, bool notify, POExecutionContext* ctx);
  // Empties the vector, covariance and residual values of every element of
  // an observation that takes part in processing, resets its solution and
  // adjustment flags and drops its stored residual epochs.
  static void ClearResults(IPropertyObject* observation, bool notify, POExecutionContext* ctx);
};
