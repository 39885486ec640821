// The class of the test module with a command that runs a session.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_DeltaRun = MakeGuid("6B7A5001-0000-4000-8000-00000000E001");
inline constexpr GUID LIBID_KvTestDelta = MakeGuid("6B7AF006-0000-4000-8000-00000000F006");
