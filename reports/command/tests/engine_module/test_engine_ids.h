// Ids of the test report-engine module (kvtest_reportengines).
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_TestReportEngine = MakeGuid("c7a10000-0000-4000-8000-000000000010");
inline constexpr GUID LIBID_TestReportEngines = MakeGuid("c7a10000-0000-4000-8000-0000000000ff");

// The engine's option ids.
inline constexpr int32_t kTestOptName = 1;   // text: the item's heading
inline constexpr int32_t kTestOptMain = 2;   // read-only "Main"
inline constexpr int32_t kTestOptRows = 3;   // unsigned long: table rows, up to 1000
inline constexpr int32_t kTestOptMode = 4;   // unsigned long: one of the modes below
inline constexpr int32_t kTestOptTitle = 5;  // text that goes into the item as typed

// How an item session behaves.
inline constexpr uint32_t kTestModeWrite = 0;       // writes its item file
inline constexpr uint32_t kTestModeStartFails = 1;  // StartSession fails (E_ACCESSDENIED)
inline constexpr uint32_t kTestModeWorkFails = 2;   // Execute fails (E_FAIL)
inline constexpr uint32_t kTestModeNoItem = 3;      // hands out no item file
