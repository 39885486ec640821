// A test module with property-object classes: an item with an owner and a
// few properties, a class whose factory can be made to refuse its
// initialisation, and an options class without an object-map row.
#include <atomic>

#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/registry_update.h"
#include "framework/module/tests/property_test_ids.h"
#include "framework/module/tests/test_probe.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/propobj/value_proxies.h"
#include "platform/framework/yqcom.h"

namespace {
std::atomic<int> g_refuse_init{0};
std::atomic<int> g_flaky_inits{0};
}  // namespace

// Properties: 1 "Name" text, 4 "OwnedAtStart" (read-only: whether the owner
// was there when final construction ran), 50 "Folder" the owner.
class CGammaItem : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CGammaItem> {
 public:
  class CGammaItemFactory : public TMapPropertyObjectFactory_Obj<CGammaItem> {
   public:
    HRESULT InitFactory() {
      HRESULT hr = Init(nullptr, 0, "GammaItem");
      if (FAILED(hr)) return hr;
      using P = CGammaItem;
      InsertProperty(new TPropertyProxyImp<P, YString>(1, "Name", 0, &P::GetName, &P::SetName, nullptr));
      InsertProperty(new TROPropertyProxyImp<P, unsigned char>(4, "OwnedAtStart", 0, &P::GetOwnedAtStart));
      InsertProperty(new TMemberPropertyProxyImp<P>(50, "Folder", 0, &P::GetFolder, &P::SetFolder, CLSID_GammaItem));
      return S_OK;
    }
  };
  using FactoryClass = CGammaItemFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(101)
  KV_BEGIN_CATEGORY_MAP(CGammaItem)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_GammaItem; }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
  HRESULT FinalConstruct() {
    owned_at_start_ = folder_ != nullptr ? 1 : 0;
    return TMapPropertyObjectImp::FinalConstruct();
  }

  YString GetName() const { return name_; }
  HRESULT SetName(const YString& v) {
    name_ = v;
    return S_OK;
  }
  uint8_t GetOwnedAtStart() const { return owned_at_start_; }
  IPropertyObject* GetFolder() const { return folder_; }
  HRESULT SetFolder(IPropertyObject* o) {
    folder_ = o;
    return S_OK;
  }

 private:
  YString name_;
  uint8_t owned_at_start_ = 0;
  IPropertyObject* folder_ = nullptr;
};

class CGammaFlaky : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CGammaFlaky> {
 public:
  class CGammaFlakyFactory : public TMapPropertyObjectFactory_Obj<CGammaFlaky> {
   public:
    HRESULT InitFactory() {
      ++g_flaky_inits;
      if (g_refuse_init.load() != 0) return kGammaInitRefused;
      return Init(nullptr, 0, "GammaFlaky");
    }
  };
  using FactoryClass = CGammaFlakyFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(102)
  KV_BEGIN_CATEGORY_MAP(CGammaFlaky)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestClass)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_GammaFlaky; }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
};

class CGammaOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class CGammaOptionsFactory : public TMapPropertyObjectFactory_Obj_A<CGammaOptions> {
   public:
    HRESULT InitFactory() { return Init(nullptr, 0, "GammaOptions"); }
  };
  using FactoryClass = CGammaOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  KV_BEGIN_CATEGORY_MAP(CGammaOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_KvTestOptions)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_GammaOptions; }
};

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_GammaItem, CGammaItem)
  KV_OBJECT_ENTRY(CLSID_GammaFlaky, CGammaFlaky)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KvTestGamma; }

CModuleApp theApp;

KV_MODULE_EXPORT void* KvTestItemFactory() { return GetFactory<CGammaItem>(); }
KV_MODULE_EXPORT void* KvTestOptionsFactory() { return GetFactory<CGammaOptions>(); }
KV_MODULE_EXPORT void* KvTestFlakyFactory() { return GetFactory<CGammaFlaky>(); }
KV_MODULE_EXPORT void KvTestSetFlakyRefusal(int refuse) { g_refuse_init = refuse; }
KV_MODULE_EXPORT int KvTestFlakyInits() { return g_flaky_inits.load(); }
KV_MODULE_EXPORT int KvTestModuleLocks() { return GetComModule().GetLockCount(); }
KV_MODULE_EXPORT void* KvTestClassCollection(const GUID* clsid) {
  IPropertyObjectSet* set = nullptr;
  KVCoGetClassCollection(*clsid, &set);
  return set;
}
