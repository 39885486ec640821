// The BaselineReport module: one table report engine.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/BaselineReport/baseline_engine.h"

// The row pairs the engine's class id with its class; a further engine in this module would need a
// row of its own.
KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_BaselineReportEngine, TBaselineReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_BaselineReportLib; }

CModuleApp theApp;
