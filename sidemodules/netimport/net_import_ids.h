// The web import's fixed numbers: its class id, command ids, strings, the
// page's callbacks and the service's path.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_NetImportCmd = MakeGuid("5c6d8e21-0b4f-4a7e-9c3d-2e1f7a5b5843");
inline constexpr const char* kNetImportProgId = "Korvel.NetImportCmd.1";
inline constexpr const char* kNetImportVersionIndependentProgId = "Korvel.NetImportCmd";

namespace netimport {

inline constexpr uint16_t kCommandId = 5843;     // also the command's bitmap
inline constexpr uint16_t kSubCommandId = 5844;  // sub-id 1, on points
inline constexpr uint32_t kPriority = 2600;

inline constexpr uint32_t kStrName = 1001;     // "Import from Internet"
inline constexpr uint32_t kStrComment = 1002;  // "Import files from internet\nImport from Internet"
inline constexpr uint32_t kStrTitle = 1011;    // "Web Import"
inline constexpr uint32_t kStrLogTitle = 1012; // "Import"
inline constexpr uint32_t kStrFileToImport = 1013;  // "File to import: ", before an address

inline constexpr uint32_t kWaitPageId = 1;  // the module's HTML resource

inline constexpr int32_t kDispidOnFileDownload = 2001;
inline constexpr int32_t kDispidOnAllFilesDone = 2002;
inline constexpr int32_t kDispidOnOptionsSave = 2003;

inline constexpr const char* kServicePath = "/KVService/KVImport.aspx";
inline constexpr const char* kServiceAddressOption = "ServiceAddress";
inline constexpr const char* kOptionsFileName = "netimportoptions.xml";
inline constexpr const char* kDefaultDescriptor = R"(<xml version="1.0" encoding="UTF-8"><client></client></xml>)";

// Every file of a batch is imported with these flags.
inline constexpr uint32_t kImportFlags = 0x4001;
// The group's log section and the line that ends a web import.
inline constexpr int32_t kLogLevel = 4;
inline constexpr int32_t kLogKindImportEnd = 53;

// Execute's answer when bit 0 of the flags is set.
inline constexpr HRESULT kExecuteRefused = MakeHResult(0x8004040Eu);

}  // namespace netimport
