// The MemoReport module: one report engine, the project text.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/engines/MemoReport/memo_engine.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_MemoReportEngine, TMemoReportEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_MemoReportLib; }

CModuleApp theApp;
