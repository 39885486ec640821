// Type libraries are recorded, not read: registering one writes
// TypeLib\{libid}\1.0 (default value: the library's name) with the module
// path under "0\linux" and the help folder under "HELPDIR".
#pragma once

#include <string>

#include "platform/com/com.h"

constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHResult(0x80029C4Au);
constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHResult(0x8002801Cu);

HRESULT RegisterTypeLib(REFGUID libid, const std::string& name, const std::string& module_path,
                        const std::string& help_dir);
// Removes that version; the library's key goes when no version is left.
// TYPE_E_REGISTRYACCESS when it was not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, uint16_t major, uint16_t minor);
