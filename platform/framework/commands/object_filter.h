// Object filters: the host asks one per candidate object whether it takes
// part (selection criteria, the objects an export writes).
#pragma once

#include "platform/framework/property_object.h"

inline constexpr HRESULT kFilterAccepts = 0;
inline constexpr HRESULT kFilterRejects = 1;

struct IObjectFilter : IUnknown {
  // 0 accepts the object; any other answer rejects it.
  virtual HRESULT Test(IPropertyObject* object) = 0;
};
KV_DEFINE_IID(IObjectFilter, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1072");
