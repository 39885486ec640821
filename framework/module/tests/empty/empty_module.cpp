#include "framework/module/module_app.h"
#include "framework/module/object_map.h"
#include "framework/module/tests/test_probe.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestEmpty; }

CModuleApp theApp;
