#include "platform/com/categories.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/com/class_factory.h"
#include "platform/com/guid_text.h"
#include "platform/com/registry.h"

namespace kv {

namespace {

constexpr const char* kImplemented = "Implemented Categories";
constexpr const char* kRequired = "Required Categories";

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToText(clsid); }

HRESULT WriteCategories(REFCLSID clsid, ULONG count, const CATID* catids, const char* kind, bool add) {
  if (count && !catids) return E_POINTER;
  return UpdateRegistry([&](KeyTree& t) {
    std::string base = ClassKey(clsid) + "\\" + kind;
    for (ULONG i = 0; i < count; ++i) {
      std::string key = base + "\\" + GuidToText(catids[i]);
      if (add) t.CreateKey(key);
      else t.DeleteKey(key);
    }
    return S_OK;
  });
}

std::vector<CATID> CategoriesOf(const KeyTree& t, const std::string& class_key, const char* kind) {
  std::vector<CATID> out;
  for (const auto& name : t.SubKeys(class_key + "\\" + kind))
    if (auto g = GuidFromText(name)) out.push_back(*g);
  return out;
}

class GuidEnum final : public IEnumGUID {
 public:
  explicit GuidEnum(std::vector<GUID> items) : items_(std::move(items)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(IEnumGUID)) {
      *ppv = static_cast<IEnumGUID*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  HRESULT Next(ULONG count, GUID* items, ULONG* fetched) override {
    if (!items || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) items[n++] = items_[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = items_.size() - pos_;
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumGUID** copy) override {
    if (!copy) return E_POINTER;
    auto* c = new (std::nothrow) GuidEnum(items_);
    if (!c) return E_OUTOFMEMORY;
    c->pos_ = pos_;
    *copy = c;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::vector<GUID> items_;
  size_t pos_ = 0;
};

// One process-wide manager; it keeps no state, so its count is not kept.
class CategoryManager final : public ICatRegister, public ICatInformation {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICatRegister) *ppv = static_cast<ICatRegister*>(this);
    else if (riid == IID_ICatInformation) *ppv = static_cast<ICatInformation*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterClassImplCategories(REFCLSID c, ULONG n, const CATID* ids) override {
    return WriteCategories(c, n, ids, kImplemented, true);
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID c, ULONG n, const CATID* ids) override {
    return WriteCategories(c, n, ids, kImplemented, false);
  }
  HRESULT RegisterClassReqCategories(REFCLSID c, ULONG n, const CATID* ids) override {
    return WriteCategories(c, n, ids, kRequired, true);
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID c, ULONG n, const CATID* ids) override {
    return WriteCategories(c, n, ids, kRequired, false);
  }

  HRESULT EnumClassesOfCategories(ULONG impl_count, const CATID* impl, ULONG req_count, const CATID* req,
                                  IEnumGUID** classes) override {
    if (!classes) return E_POINTER;
    *classes = nullptr;
    const ULONG kAny = static_cast<ULONG>(-1);
    if ((impl_count != kAny && impl_count && !impl) || (req_count != kAny && req_count && !req))
      return E_POINTER;
    std::shared_ptr<const KeyTree> registry;
    HRESULT hr = ReadRegistry(&registry);
    if (FAILED(hr)) return hr;
    const KeyTree& t = *registry;
    std::vector<GUID> found;
    for (const auto& name : t.SubKeys("CLSID")) {
      auto clsid = GuidFromText(name);
      if (!clsid) continue;
      std::string key = "CLSID\\" + name;
      if (impl_count != kAny) {
        auto have = CategoriesOf(t, key, kImplemented);
        bool all = std::all_of(impl, impl + impl_count,
                               [&](const CATID& c) { return std::find(have.begin(), have.end(), c) != have.end(); });
        if (!all) continue;
      }
      if (req_count != kAny) {
        auto needs = CategoriesOf(t, key, kRequired);
        bool covered = std::all_of(needs.begin(), needs.end(),
                                   [&](const CATID& c) { return std::find(req, req + req_count, c) != req + req_count; });
        if (!covered) continue;
      }
      found.push_back(*clsid);
    }
    auto* e = new (std::nothrow) GuidEnum(std::move(found));
    if (!e) return E_OUTOFMEMORY;
    *classes = e;
    return S_OK;
  }
};

// The manager's class factory shares the manager's (static) life.
class CategoryManagerFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return manager_.QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CategoryManager manager_;
};

}  // namespace

IUnknown* ComponentCategoriesClassFactory() {
  static CategoryManagerFactory* factory = new CategoryManagerFactory;  // used from exit handlers too
  return factory;
}

HRESULT ClassesOfCategory(REFGUID catid, std::vector<CLSID>* classes) {
  if (!classes) return E_POINTER;
  classes->clear();
  ComPtr<IClassFactory> factory;
  ComponentCategoriesClassFactory()->QueryInterface(IID_IClassFactory, factory.AsVoidOut());
  ComPtr<ICatInformation> info;
  HRESULT hr = factory->CreateInstance(nullptr, IID_ICatInformation, info.AsVoidOut());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumGUID> e;
  hr = info->EnumClassesOfCategories(1, &catid, static_cast<ULONG>(-1), nullptr, &e);
  if (FAILED(hr)) return hr;
  GUID g;
  while (e->Next(1, &g, nullptr) == S_OK) classes->push_back(g);
  return S_OK;
}

}  // namespace kv
