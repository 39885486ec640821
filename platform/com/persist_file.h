/*
 * Declares the interfaces for objects that load from and save to a file, each with its interface
 * id.
 */
#pragma once

#include "platform/com/com.h"

// The order of the virtual methods is the binary layout both sides rely on, so it must stay.
struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
KV_DEFINE_IID(IPersist, "0000010C-0000-0000-C000-000000000046");

struct IPersistFile : IPersist {
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(LPCOLESTR file_name, DWORD mode) = 0;
  virtual HRESULT Save(LPCOLESTR file_name, BOOL remember) = 0;
  virtual HRESULT SaveCompleted(LPCOLESTR file_name) = 0;
  // The name in task memory, freed by the caller.
  virtual HRESULT GetCurFile(LPOLESTR* file_name) = 0;
};
KV_DEFINE_IID(IPersistFile, "0000010B-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistFile = IID_OF(IPersistFile);
