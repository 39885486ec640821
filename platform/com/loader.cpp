/*
 * Turns a class id or ProgID into a running class object. CoGetClassObject asks the categories
 * manager and the built-in classes first, then looks up the module path in the registry, loads it
 * through LoadComModule and calls its exported entry. CoCreateInstance and RegisterComModule build
 * on the same path. Loaded modules sit in one process-wide map behind a mutex, while the text of
 * the last load error is kept per thread.
 */
#include "platform/com/loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <map>
#include <mutex>
#include <string_view>

#include "platform/com/categories.h"
#include "platform/com/class_factory.h"
#include "platform/com/guid_text.h"
#include "platform/com/memory.h"
#include "platform/com/registry.h"

// Declared by hand because plain atexit takes a handler without an argument, and DetachAtExit
// needs the module's handle.
extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;

namespace kv {

namespace {

struct LoadedModule {
  void* handle = nullptr;
  HRESULT result = S_OK;  // a failed start-up is remembered, not retried
  std::string error;
};

// Allocated and never deleted, so the mutex has no destructor at exit and can still be locked by
// code that runs then.
std::mutex& LoaderMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, LoadedModule>& Modules() {
  static auto* m = new std::map<std::string, LoadedModule>;  // outlives the exit handlers that read it
  return *m;
}

// Set when a load fails or a registration entry is missing, and not cleared by success, so it
// tells something only right after such a failure.
thread_local std::string t_last_error;

// Why the dynamic loader could not load a module: its words say only that a
// library (the module or one it needs) could not be mapped. Under a limit
// on the process's address space (ulimit -v, or on its data) that is the
// limit reached, and the module is not lost: it loads with more memory.
HRESULT LoadFailure(const char* error) {
  const std::string_view text = error != nullptr ? error : "";
  // This text names the shortage itself, so no limit has to be looked up.
  if (text.find("Cannot allocate memory") != std::string_view::npos) return E_OUTOFMEMORY;
  const bool unmapped = text.find("failed to map segment") != std::string_view::npos ||
                        text.find("cannot map zero-fill pages") != std::string_view::npos;
  if (!unmapped) return CO_E_DLLNOTFOUND;
  // One finite limit is enough to blame memory. With both unlimited, the failed mapping counts as
  // a module that cannot be loaded.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return E_OUTOFMEMORY;
  }
  return CO_E_DLLNOTFOUND;
}

// Registered right after each module's start-up, so that it runs before the
// exit-time destruction of anything the module built while loading.
void DetachAtExit(void* handle) {
  if (auto entry = reinterpret_cast<DllMainFn>(dlsym(handle, "DllMain"))) entry(handle, DLL_PROCESS_DETACH);
}

}  // namespace

HRESULT RegisterComModule(const std::string& path, bool do_register) {
  void* module = nullptr;
  HRESULT hr = LoadComModule(path, &module);
  if (FAILED(hr)) return hr;
  const char* name = do_register ? "DllRegisterServer" : "DllUnregisterServer";
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(module, name));
  if (!entry) {
    t_last_error = path + ": no " + name;
    return CO_E_ERRORINDLL;
  }
  return entry();
}

HRESULT LoadComModule(const std::string& path, void** handle) {
  if (!handle) return E_POINTER;
  *handle = nullptr;
  char resolved[PATH_MAX];
  // The resolved path is the map's key, so a symbolic link or a relative spelling of one file
  // finds the same entry and does not start the module twice.
  if (!realpath(path.c_str(), resolved)) {
    t_last_error = path + ": no such module";
    return CO_E_DLLNOTFOUND;
  }
  // Held through dlopen and DllMain, so a second thread asking for the same module waits until its
  // start-up has finished. The mutex is not recursive: a module must not call LoadComModule from
  // its own start-up.
  std::lock_guard lock(LoaderMutex());
  auto [it, fresh] = Modules().try_emplace(resolved);
  LoadedModule& m = it->second;
  if (fresh) {
    // Clears an older error, so that the text read after dlopen belongs to this call.
    dlerror();
    m.handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m.handle) {
      const char* e = dlerror();
      t_last_error = e ? e : "dlopen failed";
      // `m` refers into the erased entry and must not be used after this line.
      Modules().erase(it);  // the file may be fixed, or memory found, and tried again
      return LoadFailure(e);
    }
    if (auto entry = reinterpret_cast<DllMainFn>(dlsym(m.handle, "DllMain"))) {
      // A refusal leaves the entry in the map with its error text, and later calls answer from
      // there without running DllMain again. No exit handler is registered for such a module.
      if (!entry(m.handle, DLL_PROCESS_ATTACH)) {
        m.result = HRESULT_DLL_INIT_FAILED;
        m.error = std::string(resolved) + ": module start-up failed";
      } else {
        __cxa_atexit(DetachAtExit, m.handle, &__dso_handle);
      }
    }
  }
  if (FAILED(m.result)) {
    t_last_error = m.error;
    return m.result;
  }
  *handle = m.handle;
  return S_OK;
}

void* LoadedModuleSymbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

std::string LastLoaderError() { return t_last_error; }

}  // namespace kv

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_StdComponentCategoriesMgr)
    return kv::ComponentCategoriesClassFactory()->QueryInterface(riid, ppv);
  // Only CLASS_E_CLASSNOTAVAILABLE leads on to the registry. Any other answer is final, even a
  // failure such as an interface the built-in class does not have.
  if (HRESULT hr = kv::GetBuiltinClassObject(clsid, riid, ppv); hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
  std::shared_ptr<const kv::KeyTree> t;
  HRESULT hr = kv::ReadRegistry(&t);
  if (FAILED(hr)) return hr;
  auto path = t->GetText("CLSID\\" + kv::GuidToText(clsid) + "\\InprocServer32");
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  void* handle = nullptr;
  hr = kv::LoadComModule(*path, &handle);
  if (FAILED(hr)) return hr;
  auto get = reinterpret_cast<DllGetClassObjectFn>(kv::LoadedModuleSymbol(handle, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.AsVoidOut());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (!progid || !*progid) return CO_E_CLASSSTRING;
  std::shared_ptr<const kv::KeyTree> t;
  HRESULT hr = kv::ReadRegistry(&t);
  if (FAILED(hr)) return hr;
  std::string name = progid;
  // The name becomes part of a key path, where a backslash would reach into a subkey. The text of
  // CurVer is held to the same rule below.
  if (name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  auto text = t->GetText(name + "\\CLSID");
  if (!text) {
    // Reached only when the name has no CLSID of its own. One step is followed: "App.Doc" with
    // CurVer "App.Doc.2" reads "App.Doc.2\CLSID", and a CurVer under that key is not looked at.
    auto current = t->GetText(name + "\\CurVer");
    if (!current || current->find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    text = t->GetText(*current + "\\CLSID");
  }
  auto g = text ? kv::GuidFromText(*text) : std::nullopt;
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  // The cast picks the narrow overload, which clears `clsid` and chooses the error for a null
  // name, so both forms answer alike.
  if (!progid) return CLSIDFromProgID(static_cast<const char*>(nullptr), clsid);
  std::u16string_view view(progid);
  return CLSIDFromProgID(Utf16ToUtf8(view).c_str(), clsid);
}
