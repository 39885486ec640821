// Registration of a report engine whose module carries no registry script
// (the picture and logo modules): the keys a script would write, made in
// code from the class id, its ProgID name and description, and the module's
// own path and type library.
#pragma once

#include "platform/com/com.h"

// Registers (or unregisters) `clsid` as "Korvel.<name>.1" with the
// version-independent "Korvel.<name>", InprocServer32 = this module's file
// (ThreadingModel "Both"), Programmable, TypeLib = libid and the class's
// description, as one transaction of the class registry.
HRESULT UpdateEngineRegistration(REFCLSID clsid, const char* name, const char* description, REFGUID libid,
                                 bool do_register);
