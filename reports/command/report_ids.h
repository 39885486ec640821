// Fixed ids of the report module: its class, type library, string table,
// bitmaps and result codes.
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_ReportCommand = MakeGuid("3d5e7a10-4c2b-4f8e-9a61-2b7c0e5d4a10");
inline constexpr GUID LIBID_KVReportLib = MakeGuid("3d5e7a10-4c2b-4f8e-9a61-2b7c0e5d4aff");

// Command ids: the configuration entry, then the user reports.
inline constexpr uint16_t kReportConfigurationCommandId = 5200;
inline constexpr uint16_t kFirstUserReportCommandId = 5201;
inline constexpr uint16_t kLastUserReportCommandId = 5299;
inline constexpr uint32_t kReportHelpIdConfiguration = 5200;
inline constexpr uint32_t kReportHelpIdReport = 5201;
inline constexpr int kReportRegistryScript = 1;
inline constexpr int kReportBitmap = 201;

// String table ids.
inline constexpr uint32_t kStrReportConfiguration = 100;  // "&Report Configuration"
inline constexpr uint32_t kStrReportConfigurationComment = 101;
inline constexpr uint32_t kStrProcessingReport = 114;  // "Processing report: "
inline constexpr uint32_t kStrEmptyReportFileName = 115;
inline constexpr uint32_t kStrExecuteReport = 118;  // "Execute report "

// Result codes.
inline constexpr HRESULT KV_E_NO_SUCH_REPORT = MakeHResult(0x80040302u);
inline constexpr HRESULT KV_E_UNKNOWN_REPORT_FORMAT = MakeHResult(0x80040102u);
