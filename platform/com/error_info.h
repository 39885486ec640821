// Error information of the calling thread: a failing component leaves a
// description beside its HRESULT, and whoever reports the failure takes it
// (the log shows it next to the caller's own failure text).
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"

struct IErrorInfo : IUnknown {
  virtual HRESULT GetDescription(BSTR* description) = 0;
};
KV_DEFINE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
};
KV_DEFINE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

// A new, empty error information object (it answers both interfaces).
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Makes `info` the calling thread's error information; null clears it.
// `reserved` must be 0.
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the thread's error information over and clears it: S_OK, or
// S_FALSE and null when the thread has none.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);

namespace kv {
// Sets the thread's error information to a new object with this (UTF-8)
// description; answers `hr` so a failure can be returned in one line.
HRESULT SetErrorDescription(std::string_view description, HRESULT hr);
// The description of `info` (IErrorInfo, or anything answering it) in
// UTF-8; empty when there is none.
std::string ErrorDescriptionOf(IUnknown* info);
}  // namespace kv
