// COM initialisation and the global interface table, as the modules call
// them. There are no apartments here: every interface pointer may be used
// from any thread, so CoInitialize only counts, per thread, how often it
// was called, and the global interface table hands out the registered
// object itself (with a new reference) on any thread.
#pragma once

#include "platform/com/com.h"

constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108u);

// S_OK on the thread's first call, S_FALSE on every further one; each call
// is matched by one CoUninitialize.
HRESULT CoInitialize(void* reserved);
// Ends one CoInitialize of this thread; a call without one does nothing.
void CoUninitialize();

namespace kv {
// How many CoInitialize calls of this thread are not yet matched (tests
// check that a worker leaves its thread as it found it).
int ComInitializeCountOfThisThread();
}  // namespace kv

// The process-wide table of interfaces that one thread registers for
// others to fetch by cookie. The table holds one reference to each
// registered object until the cookie is revoked; cookies are never reused.
struct IGlobalInterfaceTable : IUnknown {
  // E_INVALIDARG for a null object or one that does not answer `riid`.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
  // E_INVALIDARG for a cookie that is not (or no longer) in the table.
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  // A new reference to the registered object as `riid`; E_INVALIDARG for an
  // unknown cookie.
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;
};
KV_DEFINE_IID(IGlobalInterfaceTable, "00000146-0000-0000-C000-000000000046");

// Served by this library itself (CoCreateInstance, in-process): every
// object made is a view of the one table of the process.
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = MakeGuid("00000323-0000-0000-C000-000000000046");

namespace kv {
// How many interfaces the table holds (tests check that sessions revoke
// what they registered).
size_t GlobalInterfaceTableSize();
}  // namespace kv
