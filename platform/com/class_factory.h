#pragma once

#include "platform/com/com.h"

struct IClassFactory : IUnknown {
  // With an outer unknown the object is aggregated and only IUnknown may be
  // asked for.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};
KV_DEFINE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = IID_OF(IClassFactory);
