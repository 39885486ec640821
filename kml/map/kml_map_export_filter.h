// "Google KML with MAP data": the KML export filter of the map view's data.
// It lives beside the map writer and makes that writer's session by a plain
// call, so the module that lists the filter always carries the writer.
#pragma once

#include "kml/export/kml_export_filters.h"

class TKmlMapExportFilter : public TKmlExportFilterBase, public CComCoClass<TKmlMapExportFilter> {
 public:
  TKmlMapExportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(5833)

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};
