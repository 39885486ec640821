// EmblemReport: the logo report engine alone. The module carries its string
// table and the type-library descriptor the registration needs; the engine
// registers from code, as the module has no registry script.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/EmblemReport/emblem_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_EmblemReportEngine, TEmblemReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KVEmblemReportLib; }

CModuleApp theApp;
