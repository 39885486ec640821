// What the test modules' objects answer, so tests can look at module state
// from outside.
#pragma once

#include "platform/com/com.h"
#include "platform/objcore/resources.h"

struct IKvTestProbe : IUnknown {
  virtual int32_t ModuleLockCount() = 0;
  virtual HINSTANCE ModuleInstance() = 0;
  virtual uint32_t Tag() = 0;
};
KV_DEFINE_IID(IKvTestProbe, "6B7A0001-0000-4000-8000-0000000000F1");

inline constexpr CATID CATID_KvTestClass = MakeGuid("6B7A0C01-0000-4000-8000-000000000001");
inline constexpr CATID CATID_KvTestCommand = MakeGuid("6B7A0C02-0000-4000-8000-000000000002");
inline constexpr CATID CATID_KvTestOptions = MakeGuid("6B7A0C03-0000-4000-8000-000000000003");
inline constexpr CATID CATID_KvTestNeedsHost = MakeGuid("6B7A0C04-0000-4000-8000-000000000004");

inline constexpr CLSID CLSID_AlphaCommand = MakeGuid("6B7A1001-0000-4000-8000-00000000A001");
inline constexpr CLSID CLSID_AlphaOptions = MakeGuid("6B7A1002-0000-4000-8000-00000000A002");
inline constexpr CLSID CLSID_BetaCommand = MakeGuid("6B7A2001-0000-4000-8000-00000000B001");
inline constexpr CLSID CLSID_BrokenFirst = MakeGuid("6B7A3001-0000-4000-8000-00000000C001");
inline constexpr CLSID CLSID_BrokenSecond = MakeGuid("6B7A3002-0000-4000-8000-00000000C002");
inline constexpr CLSID CLSID_BrokenThird = MakeGuid("6B7A3003-0000-4000-8000-00000000C003");

inline constexpr GUID LIBID_KvTestAlpha = MakeGuid("6B7AF001-0000-4000-8000-00000000F001");
inline constexpr GUID LIBID_KvTestBeta = MakeGuid("6B7AF002-0000-4000-8000-00000000F002");
inline constexpr GUID LIBID_KvTestEmpty = MakeGuid("6B7AF003-0000-4000-8000-00000000F003");
inline constexpr GUID LIBID_KvTestBroken = MakeGuid("6B7AF004-0000-4000-8000-00000000F004");
