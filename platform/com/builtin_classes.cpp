#include <atomic>
#include <map>
#include <mutex>

#include "platform/com/class_factory.h"
#include "platform/com/loader.h"

namespace kv {

namespace {

std::mutex& BuiltinMutex() {
  static auto* mutex = new std::mutex;  // registered from other libraries' static initialisers
  return *mutex;
}
std::map<CLSID, BuiltinClassCreator>& BuiltinClasses() {
  static auto* classes = new std::map<CLSID, BuiltinClassCreator>;
  return *classes;
}

class BuiltinClassFactory final : public IClassFactory {
 public:
  explicit BuiltinClassFactory(BuiltinClassCreator creator) : creator_(creator) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return creator_(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  BuiltinClassCreator creator_;
};

}  // namespace

void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassCreator creator) {
  std::lock_guard lock(BuiltinMutex());
  if (creator == nullptr) {
    BuiltinClasses().erase(clsid);
  } else {
    BuiltinClasses()[clsid] = creator;
  }
}

HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  BuiltinClassCreator creator = nullptr;
  {
    std::lock_guard lock(BuiltinMutex());
    auto it = BuiltinClasses().find(clsid);
    if (it == BuiltinClasses().end()) return CLASS_E_CLASSNOTAVAILABLE;
    creator = it->second;
  }
  auto* factory = new BuiltinClassFactory(creator);
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace kv
