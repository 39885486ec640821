// The RepeatObsReport module: one report engine, the repeated observations.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/RepeatObsReport/repeat_obs_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_RecurReportEngine, TRecurReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_RepeatObsReportLib; }

CModuleApp theApp;
