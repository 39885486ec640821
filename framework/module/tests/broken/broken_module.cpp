// A module whose second class has no registry script: registration stops
// there.
#include "framework/module/module_app.h"
#include "framework/module/tests/test_probe_object.h"

class CBrokenFirst : public CTestProbe<0xC1>, public CComCoClass<CBrokenFirst> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CBrokenFirst)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
  KV_END_CATEGORY_MAP()
};
class CBrokenSecond : public CTestProbe<0xC2>, public CComCoClass<CBrokenSecond> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(102)  // not in res/
  KV_BEGIN_CATEGORY_MAP(CBrokenSecond)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
  KV_END_CATEGORY_MAP()
};
class CBrokenThird : public CTestProbe<0xC3>, public CComCoClass<CBrokenThird> {
 public:
  KV_DECLARE_REGISTRY_RESOURCEID(103)
  KV_BEGIN_CATEGORY_MAP(CBrokenThird)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
  KV_END_CATEGORY_MAP()
};

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_BrokenFirst, CBrokenFirst)
  KV_OBJECT_ENTRY(CLSID_BrokenSecond, CBrokenSecond)
  KV_OBJECT_ENTRY(CLSID_BrokenThird, CBrokenThird)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestBroken; }

CModuleApp theApp;
