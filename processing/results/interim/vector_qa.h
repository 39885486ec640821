// A stand-in for the agent that checks vector quality: made and registered
// so the engine's agents stand in their order; it does no work yet.
#pragma once

#include "framework/module/com_object.h"
#include "platform/framework/environment.h"

class TVectorQA : public CComObjectRoot, public IEnvironmentAgent {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
      *ppv = static_cast<IEnvironmentAgent*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT OnContextCloseAction(POExecutionContext*, int32_t) override { return S_OK; }
  HRESULT OnContextClose(POExecutionContext*) override { return S_OK; }
};
