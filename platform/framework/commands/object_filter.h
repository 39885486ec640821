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

// A job that can leave objects out of its work (the objects it has
// disabled); the host's common object filter asks the job an object
// belongs to.
struct IObjectEnabler : IUnknown {
  // S_OK for an enabled object, S_FALSE for a disabled one.
  virtual HRESULT get_EnableObject(IPropertyObject* object) = 0;
  virtual HRESULT set_EnableObject(IPropertyObject* object, BOOL enable) = 0;
};
KV_DEFINE_IID(IObjectEnabler, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a1");
