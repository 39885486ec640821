// A plain class of a test module that answers IKvTestProbe.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/module_instance.h"
#include "framework/module/registry_update.h"
#include "framework/module/tests/test_probe.h"

template <uint32_t kTag>
class CTestProbe : public CComObjectRoot, public IKvTestProbe {
 public:
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_OF(IKvTestProbe)) {
      *ppv = static_cast<IKvTestProbe*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  int32_t ModuleLockCount() override { return GetComModule().GetLockCount(); }
  HINSTANCE ModuleInstance() override { return GetModuleInstance(); }
  uint32_t Tag() override { return kTag; }
};
