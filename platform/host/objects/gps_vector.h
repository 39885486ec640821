// The vector face of a GPS observation: its Earth-centred components as one
// call, so that report and map code need not know the property ids the
// components are kept in.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

struct IGpsVector : IUnknown {
  // dX, dY, dZ in metres (WGS84 Earth-centred, start to end point); flags 0
  // (no other reading exists yet). E_POINTER for a null out; a failure
  // (0x80040402) and out untouched when any component holds no value.
  virtual HRESULT GetVector(uint32_t flags, double out[3]) = 0;
};
KV_DEFINE_IID(IGpsVector, "4b0c7e21-5a31-4c8d-b6e2-7a1c03e5d910");

// The answer of GetVector for an observation without a full vector.
inline constexpr HRESULT KV_E_NO_VECTOR = MakeHResult(0x80040402u);
