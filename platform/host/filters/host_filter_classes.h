// The host's own import and export filters for raw GNSS data: their class
// ids and ProgIDs. They are built-in classes (no module file), so
// CoCreateInstance and KVCoFindObject make them from their class ids, and
// HostFilterClassOfProgID names them for callers that go by ProgID.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/com/com.h"

// Reads RINEX observation files (with the navigation files beside them)
// into a job: category CATID_KorvelImportFilter.
inline constexpr CLSID CLSID_HostRinexImport = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000f1");
inline constexpr const char* kProgIdHostRinexImport = "Korvel.RinexImport.1";
// Writes occupations' raw data as RINEX for the processing tools.
inline constexpr CLSID CLSID_HostRawDataExport = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000f2");
inline constexpr const char* kProgIdHostRawDataExport = "Korvel.RawDataExport.1";

// The class of one of the host's filters by its ProgID (with or without
// the version); none for any other name.
std::optional<CLSID> HostFilterClassOfProgID(const std::string& progid);

// The categories a host filter answers through IKorvelToolsClassCategory
// (a built-in class has no registry entry to list them).
HRESULT EnumListedCategory(std::span<const CATID> categories, uint32_t index, CATID* out);
HRESULT IsListedCategory(std::span<const CATID> categories, REFGUID catid);
