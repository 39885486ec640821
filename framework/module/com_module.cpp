/*
 * Drives a module's object map, an array of rows ended by one without a class id: it starts and
 * stops the rows, creates their class objects on demand, and registers or removes classes,
 * categories and the type library. Init has to come first, since the other steps use the map,
 * instance and library id it stores. Class objects are cached in the rows themselves until Term
 * releases them.
 */
#include "framework/module/com_module.h"

#include <sys/stat.h>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/type_library.h"

namespace {
CComModule g_com_module;

// The ".tlb" that stands in for a library inside the module.
std::string TypeLibraryBeside(const std::string& module_path) {
  // A dot counts only after the last slash: "/a/mod.so" gives "/a/mod.tlb", but "/a.d/mod" gives
  // "/a.d/mod.tlb".
  const size_t dot = module_path.rfind('.');
  const size_t slash = module_path.rfind('/');
  return (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? module_path + ".tlb"
                                                                                   : module_path.substr(0, dot) + ".tlb";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Registers or removes one row's categories; `stop_on_failure` is what
// registration wants, removal goes on past single failures.
HRESULT WalkCategories(const ObjectMapEntry& row, bool add) {
  if (!row.pfnGetCategoryMap || !row.pclsid) return S_OK;
  const CategoryMapEntry* map = row.pfnGetCategoryMap();
  if (!map) return S_OK;
  ComPtr<ICatRegister> reg;
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                              reg.AsVoidOut())))
    return S_OK;  // without a category manager, categories are skipped
  for (const CategoryMapEntry* e = map; e->kind != kCategoryEnd; ++e) {
    // An entry without a category id is passed over; only kCategoryEnd ends the map.
    if (!e->catid) continue;
    HRESULT hr = S_OK;
    if (e->kind == kCategoryImplemented)
      hr = add ? reg->RegisterClassImplCategories(*row.pclsid, 1, e->catid)
               : reg->UnRegisterClassImplCategories(*row.pclsid, 1, e->catid);
    else if (e->kind == kCategoryRequired)
      hr = add ? reg->RegisterClassReqCategories(*row.pclsid, 1, e->catid)
               : reg->UnRegisterClassReqCategories(*row.pclsid, 1, e->catid);
    if (add && FAILED(hr)) return hr;
  }
  if (!add) {
    // The two category keys go only when nothing is left under them, so categories still
    // registered for the class are kept.
    std::string key = "CLSID\\" + kv::GuidToText(*row.pclsid);
    kv::RegistryDeleteKeyIfNoSubkeys(key + "\\Required Categories");
    kv::RegistryDeleteKeyIfNoSubkeys(key + "\\Implemented Categories");
  }
  return S_OK;
}

}  // namespace

CComModule& GetComModule() { return g_com_module; }

HRESULT CComModule::Init(ObjectMapEntry* map, HINSTANCE instance, const GUID& libid) {
  map_ = map;
  instance_ = instance;
  libid_ = libid;
  // The hooks run after the members are set, so a hook can already use the module's state. A null
  // map has no rows to start.
  for (ObjectMapEntry* row = map_; row && row->pclsid; ++row)
    if (row->pfnObjectMain) row->pfnObjectMain(true);
  return S_OK;
}

void CComModule::Term() {
  for (ObjectMapEntry* row = map_; row && row->pclsid; ++row) {
    if (IUnknown* cached = row->pCF) {
      // Cleared before the release, so that code run by the object's destruction does not find a
      // pointer to it in the row.
      row->pCF = nullptr;
      cached->Release();
    }
    if (row->pfnObjectMain) row->pfnObjectMain(false);
  }
}

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (ObjectMapEntry* row = map_; row && row->pclsid; ++row) {
    // A row that cannot create a class object is skipped even when its id matches.
    if (!row->pfnGetClassObject || *row->pclsid != clsid) continue;
    HRESULT hr = S_OK;
    // The first load spares later calls the lock; the second test, under the mutex, keeps two
    // threads that both saw null from creating two objects.
    if (!std::atomic_ref(row->pCF).load()) {
      std::lock_guard lock(create_mutex_);
      if (!row->pCF) {
        IUnknown* created = nullptr;
        // Asked for as IUnknown because the cached object serves requests for different
        // interfaces; `riid` is applied only by the QueryInterface below.
        hr = row->pfnGetClassObject(reinterpret_cast<void*>(row->pfnCreateInstance), IID_IUnknown,
                                    reinterpret_cast<void**>(&created));
        // Published only after creation has succeeded, since other threads use the pointer without
        // the lock once it is not null.
        if (SUCCEEDED(hr)) std::atomic_ref(row->pCF).store(created);
      }
    }
    if (IUnknown* cached = std::atomic_ref(row->pCF).load()) return cached->QueryInterface(riid, ppv);
    // A failed creation passes on its code and leaves the row empty, so the next request tries
    // again; success without an object gives E_UNEXPECTED.
    return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Stops at the first failure, with the rows before it left registered; the type library comes
// last.
HRESULT CComModule::RegisterServer() {
  for (ObjectMapEntry* row = map_; row && row->pclsid; ++row) {
    if (row->pfnUpdateRegistry) {
      HRESULT hr = row->pfnUpdateRegistry(1);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = WalkCategories(*row, true);
    if (FAILED(hr)) return hr;
  }
  return RegisterTypeLibrary();
}

HRESULT CComModule::UnregisterServer() {
  for (ObjectMapEntry* row = map_; row && row->pclsid; ++row) {
    // The category keys lie below the class's CLSID key, so they are removed before the row's own
    // entries.
    WalkCategories(*row, false);
    if (row->pfnUpdateRegistry) {
      HRESULT hr = row->pfnUpdateRegistry(0);
      if (FAILED(hr)) return hr;
    }
  }
  if (!HasTypeLibrary()) return S_OK;
  return UnRegisterTypeLib(libid_, 1, 0);
}

bool CComModule::HasTypeLibrary() const {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (SUCCEEDED(FindResource(instance_, "TYPELIB", 1, LANG_NEUTRAL_ID, &data, &size))) return true;
  struct stat st;
  // For a library beside the module it is enough that the file exists; its content is not looked
  // at.
  return ::stat(TypeLibraryBeside(GetModuleFileName(instance_)).c_str(), &st) == 0;
}

HRESULT CComModule::RegisterTypeLibrary() {
  // A module may carry no type library (its classes are reached by class
  // id alone): it registers none.
  if (!HasTypeLibrary()) return S_OK;
  std::string module_path = GetModuleFileName(instance_);
  const unsigned char* data = nullptr;
  size_t size = 0;
  HRESULT hr = FindResource(instance_, "TYPELIB", 1, LANG_NEUTRAL_ID, &data, &size);
  std::string name;
  std::string library_path = module_path;
  if (SUCCEEDED(hr)) {
    name.assign(reinterpret_cast<const char*>(data), size);
    // The resource's first line is the library's name; without a line break the whole text is.
    name = name.substr(0, name.find('\n'));
  } else {
    // No library inside: a ".tlb" beside the module stands in for it.
    const std::string tlb = TypeLibraryBeside(module_path);
    library_path = tlb;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    name = tlb.substr(tlb.rfind('/') + 1);
  }
  return RegisterTypeLib(libid_, name, library_path, FolderOf(module_path));
}
