// The PointSummary module: one table report engine, the point summary.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/PointSummary/point_summary_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_PointSummaryEngine, TPointSummaryEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_PointSummaryLib; }

CModuleApp theApp;
