// Finding and loading modules. A class's module is the path under
// CLSID\{class}\InprocServer32. A module is loaded once per path with
// RTLD_NODELETE and never unloaded, because the process keeps objects whose
// code lives in it. After loading, its entry `DllMain(instance, 1)` runs
// (the module's start-up); when it answers false the load fails and is not
// tried again. At process exit every started module gets
// `DllMain(instance, 0)`, the last started first.
#pragma once

#include <string>

#include "platform/com/com.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 1;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT HRESULT_DLL_INIT_FAILED = MakeHResult(0x8007045Au);

// A module's entry points, as it exports them.
using DllMainFn = BOOL (*)(const void* instance, DWORD reason);
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
// The class of a ProgID, following CurVer from a version-independent one;
// CO_E_CLASSSTRING when the registry knows none.
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
HRESULT CLSIDFromProgID(const char* progid, CLSID* clsid);

namespace kv {
// Makes a new object of a built-in class, handed out as `riid`.
using BuiltinClassCreator = HRESULT (*)(REFIID riid, void** ppv);
// Serves `clsid` from a platform library rather than a registered module:
// CoGetClassObject answers a class object that makes objects with
// `creator` (aggregation is refused), before the registry is asked. The
// platform library registers its classes itself when it is loaded, so this
// library never links the higher ones. A later registration of the same
// class replaces the earlier one; a null creator removes it.
void RegisterBuiltinClass(REFCLSID clsid, BuiltinClassCreator creator);
// The class object of a built-in class; CLASS_E_CLASSNOTAVAILABLE when
// `clsid` is none.
HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Loads and starts a module (or finds it started); `handle` is its dlopen
// handle for LoadedModuleSymbol. A module that cannot be loaded fails with
// CO_E_DLLNOTFOUND, or with E_OUTOFMEMORY where the process ran out of the
// address space a limit gives it (the module then loads with more).
HRESULT LoadComModule(const std::string& path, void** handle);
void* LoadedModuleSymbol(void* handle, const char* name);
// Loads the module and runs its DllRegisterServer (or DllUnregisterServer):
// the module's answer; CO_E_ERRORINDLL when it has no such entry.
HRESULT RegisterComModule(const std::string& path, bool do_register = true);
// Why the last load of this thread failed (the dynamic loader's text).
std::string LastLoaderError();
}  // namespace kv
