// PlotReport: the picture report engines (map view, CAD view and
// occupation view items), in this order. The module carries its string
// table and the type-library descriptor the registration needs; its
// engines register from code, as it has no registry script.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/PlotReport/picture_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_MapViewReportEngine, TMapViewReportEngine)
  KV_OBJECT_ENTRY(CLSID_CADViewReportEngine, TCADViewReportEngine)
  KV_OBJECT_ENTRY(CLSID_OccupationViewReportEngine, TOccupationViewReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KVPlotReportLib; }

CModuleApp theApp;
