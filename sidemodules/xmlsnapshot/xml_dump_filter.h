// The "XML Dump" export filter: a command of the host that writes a
// snapshot of what the user sees of a job (its tabular views and every
// options object's settings) into one XML file.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/object_map.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"

inline constexpr CLSID CLSID_XMLDumpExportFilter = MakeGuid("9c3a5e10-2f47-4d8b-a611-5e0b7c2d5098");
// The format the filter writes.
inline constexpr CLSID CLSID_XMLDumpFile = MakeGuid("9c3a5e10-2f47-4d8b-a611-5e0b7c2d50f0");

namespace xmldump::strings {
inline constexpr uint32_t kCommandComment = 1;
inline constexpr uint32_t kFormatName = 4;
inline constexpr uint32_t kCommandMenuText = 5;
inline constexpr uint32_t kCommandName = 6;
}  // namespace xmldump::strings

class TXMLDumpExportFilter : public CComObjectRoot,
                             public IExportFilterImpl,
                             public IKorvelToolsClassCategory,
                             public CComCoClass<TXMLDumpExportFilter> {
 public:
  static constexpr uint16_t kCommandId = 5098;
  static constexpr uint32_t kPriority = 4000000;
  static constexpr uint32_t kApplicability = 15;

  TXMLDumpExportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(5098)
  KV_BEGIN_CATEGORY_MAP(TXMLDumpExportFilter)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelExportFilter)
  KV_END_CATEGORY_MAP()
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};
