// The KML export filters' common part and "Google KML", which writes the
// CAD view's data; "Google KML with MAP data" lives beside the map writer
// (kml/map/kml_map_export_filter.h). Each makes an export session of its
// own writer kind; the filter holds nothing of a run.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/object_map.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"

inline constexpr CLSID CLSID_KmlExport = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e832");
inline constexpr CLSID CLSID_KmlMapExport = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e833");
// The format both filters write.
inline constexpr CLSID CLSID_KmlFile = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e8f0");

namespace kml {
// Makes a new session object of a writer kind (no reference held), as the
// filter base wants it.
using SessionMaker = HRESULT (*)(IUnknown** out);
HRESULT MakeCadExportSession(IUnknown** out);
}  // namespace kml

class TKmlExportFilterBase : public CComObjectRoot, public IExportFilterImpl, public IKorvelToolsClassCategory {
 public:
  KV_BEGIN_CATEGORY_MAP(TKmlExportFilterBase)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelExportFilter)
  KV_END_CATEGORY_MAP()
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;
  // The options page (only for the selector 0xFFFFFFFF).
  HRESULT CreatePropertyPages(IPropStorage* storage, IPropStorage* defaults, uint32_t flags, IUnknown* host,
                              const GUID* clsid, const YString& text, int32_t selector, IUnknown* coordinator,
                              IUnknown** out) override;

 protected:
  // name and command: the filter's string and command id; classes: the
  // five applicable object classes.
  void Setup(uint32_t name_id, const CLSID* classes, uint16_t command_id);
};

class TKmlExportFilter : public TKmlExportFilterBase, public CComCoClass<TKmlExportFilter> {
 public:
  TKmlExportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(5832)

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override { return kml::MakeCadExportSession(out); }
};
