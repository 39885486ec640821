#include "platform/host/filters/host_filter_classes.h"

#include "platform/com/loader.h"
#include "platform/host/filters/raw_data_export_filter.h"
#include "platform/host/filters/rinex_import_filter.h"

namespace {

const bool g_filters_registered = (kv::RegisterBuiltinClass(CLSID_HostRinexImport, CreateRinexImportFilter),
                                   kv::RegisterBuiltinClass(CLSID_HostRawDataExport, CreateRawDataExportFilter), true);

// "Korvel.RinexImport" answers as "Korvel.RinexImport.1".
bool SameProgId(const std::string& asked, const std::string& versioned) {
  return asked == versioned || asked + ".1" == versioned;
}

}  // namespace

std::optional<CLSID> HostFilterClassOfProgID(const std::string& progid) {
  (void)g_filters_registered;
  if (SameProgId(progid, kProgIdHostRinexImport)) return CLSID_HostRinexImport;
  if (SameProgId(progid, kProgIdHostRawDataExport)) return CLSID_HostRawDataExport;
  return std::nullopt;
}

HRESULT EnumListedCategory(std::span<const CATID> categories, uint32_t index, CATID* out) {
  if (out == nullptr) return E_POINTER;
  if (index >= categories.size()) return S_FALSE;
  *out = categories[index];
  return S_OK;
}

HRESULT IsListedCategory(std::span<const CATID> categories, REFGUID catid) {
  for (const CATID& c : categories)
    if (c == catid) return S_OK;
  return S_FALSE;
}
