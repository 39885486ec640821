#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/tests/test_probe_object.h"
#include "platform/framework/object_sets.h"

class CBetaCommand : public CTestProbe<0xB1>, public CComCoClass<CBetaCommand> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CBetaCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestCommand)
  KV_END_CATEGORY_MAP()
};

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_BetaCommand, CBetaCommand)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestBeta; }

CModuleApp theApp;

// What the tests read of this module's state beside another module's.
KV_MODULE_EXPORT int KvTestModuleLocks() { return GetComModule().GetLockCount(); }
KV_MODULE_EXPORT void* KvTestClassCollection(const GUID* clsid) {
  IPropertyObjectSet* set = nullptr;
  KVCoGetClassCollection(*clsid, &set);
  return set;
}
