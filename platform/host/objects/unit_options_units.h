// The units face of a job's unit options: how the modules' property
// classes learn which unit object the options choose, without reading the
// options' properties themselves.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// The unit options' property that holds their linear unit.
inline constexpr int32_t kUnitOptionsLinearUnit = 31;

struct IUnitOptionsUnits : IUnknown {
  // The host's own operations 1 to 5 (angular and other units) are not
  // served by the stand-in: E_NOTIMPL.
  virtual HRESULT HostOperation1() = 0;
  virtual HRESULT HostOperation2() = 0;
  virtual HRESULT HostOperation3() = 0;
  virtual HRESULT HostOperation4() = 0;
  virtual HRESULT HostOperation5() = 0;
  // The sixth: the linear unit object the options choose (their property
  // 31), add-referenced; S_FALSE and null while none is chosen.
  virtual HRESULT GetLinearUnit(IUnknown** out) = 0;
};
KV_DEFINE_IID(IUnitOptionsUnits, "4b0c7e21-5a31-4c8d-b6e2-7a1c03e5d902");
