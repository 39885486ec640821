/*
 * Declares the COM interface through which an object is asked for a service by GUID.
 */
#pragma once

#include "platform/com/com.h"

struct IServiceProvider : IUnknown {
  virtual HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) = 0;
};
KV_DEFINE_IID(IServiceProvider, "6D5140C1-7436-11CE-8034-00AA006009FA");
inline constexpr IID IID_IServiceProvider = IID_OF(IServiceProvider);
