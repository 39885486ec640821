// The exported entry points of every module.
#include "framework/module/com_module.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"

// Start-up and shutdown, called by the loader right after loading and at
// process exit (reason 1 attach, 0 detach).
KV_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason) {
  CModuleApp* app = GetModuleApp();
  if (!app) return 0;
  if (reason == 1) {
    // Resources join first: start-up code may already load strings.
    RegisterModuleResources(GetModuleInstance(), KvModuleResources());
    if (!app->InitInstance()) {
      app->ExitInstance();
      UnregisterModuleResources(GetModuleInstance());
      return 0;
    }
    return 1;
  }
  if (reason == 0) {
    app->ExitInstance();
    UnregisterModuleResources(GetModuleInstance());
  }
  return 1;
}

KV_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return GetComModule().GetClassObject(clsid, riid, ppv);
}

// Nothing of the class library here keeps a module loaded, so only the
// module's lock count decides.
KV_MODULE_EXPORT HRESULT DllCanUnloadNow() { return GetComModule().GetLockCount() == 0 ? S_OK : S_FALSE; }

KV_MODULE_EXPORT HRESULT DllRegisterServer() { return GetComModule().RegisterServer(); }

KV_MODULE_EXPORT HRESULT DllUnregisterServer() { return GetComModule().UnregisterServer(); }

void KvLinkModuleEntryPoints() {}

// A module without resources of its own links an empty table.
__attribute__((weak)) const ResourceTable* KvModuleResources() {
  static const ResourceTable kEmpty{nullptr, 0};
  return &kEmpty;
}
