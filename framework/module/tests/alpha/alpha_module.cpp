#include <atomic>

#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/tests/test_probe_object.h"

namespace {
std::atomic<int> g_class_object_creations{0};
}

class CAlphaCommand : public CTestProbe<0xA1>, public CComCoClass<CAlphaCommand> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CAlphaCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestCommand)
  KV_END_CATEGORY_MAP()

  static HRESULT CreateClassObject(void* instance_creator, REFIID riid, void** ppv) {
    ++g_class_object_creations;
    return CComCoClass<CAlphaCommand>::CreateClassObject(instance_creator, riid, ppv);
  }
};

class CAlphaOptions : public CTestProbe<0xA2>, public CComCoClass<CAlphaOptions> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(102)
  KV_BEGIN_CATEGORY_MAP(CAlphaOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestOptions)
    KV_REQUIRED_CATEGORY(CATID_KvTestNeedsHost)
  KV_END_CATEGORY_MAP()
};

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_AlphaCommand, CAlphaCommand)
  KV_OBJECT_ENTRY(CLSID_AlphaOptions, CAlphaOptions)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestAlpha; }

CModuleApp theApp;

KV_MODULE_EXPORT int KvTestClassObjectCreations() { return g_class_object_creations.load(); }
