// The host's user-interface update service: a command that changed what
// the host shows of it (the sub-commands of the report command after the
// reports were edited) asks the host to rebuild its menus and bars.
// Asked for through the environment's IServiceProvider with service id and
// interface id both IID_OF(IUserInterfaceUpdate).
//
// The framework's COM layer has no such declaration yet; it lives here,
// beside the host that serves it, until the framework takes it over.
#pragma once

#include "platform/com/com.h"

struct IUserInterfaceUpdate : IUnknown {
  // Rebuilds the host's user interface from the commands as they are now.
  virtual HRESULT UpdateUserInterface() = 0;
};
KV_DEFINE_IID(IUserInterfaceUpdate, "4b0c7e21-5a31-4c8d-b6e2-7a1c03e5d911");
inline constexpr GUID IID_IUserInterfaceUpdate = IID_OF(IUserInterfaceUpdate);

// How often the user interface of the environment's root was asked to
// update (the headless host has no menus to rebuild: it counts, and tests
// read the count); 0 for an environment the host did not make.
uint32_t KVCoUserInterfaceUpdateCount(IUnknown* environment);
