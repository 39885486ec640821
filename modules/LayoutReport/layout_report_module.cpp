// The LayoutReport module: one table report engine.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/LayoutReport/layout_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_LayoutReportEngine, TLayoutReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_LayoutReportLib; }

// A global object: it is constructed while the module is being loaded, before anything can call
// into the module's exports.
CModuleApp theApp;
