// Where the remote server and the remote client of a project keep their
// connection, so that the message centre, the project's job dialog and the
// sending dialogs find it from any environment of that project.
//
// Each agent registers its window's connection under the global environment
// it was made for (KVCoGetGlobalEnvironment of the environment it was told
// about) and takes it out again before the window goes. There is at most one
// server and one client connection per global environment. Everything here
// is called on the user-interface thread; the table is guarded anyway, so a
// stray call from elsewhere reads a consistent answer.
#pragma once

#include "platform/com/com.h"

namespace TSIP {
class TInterConnection;
}

enum class TRemoteConnectionRole { kServer, kClient };

// Enters (replaces) the connection of that role for the global environment
// of `environment`. Null arguments do nothing.
void RegisterRemoteConnection(TRemoteConnectionRole role, IUnknown* environment, TSIP::TInterConnection* connection);
// Takes the connection out again, only when it is still the one entered for
// that role and environment (a newer agent's entry stays).
void UnregisterRemoteConnection(TRemoteConnectionRole role, IUnknown* environment,
                                TSIP::TInterConnection* connection);

// The server window's connection of the environment's project, or null.
TSIP::TInterConnection* FindRemoteServerConnection(IUnknown* environment);
// The client window's connection of the environment's project, or null. The
// connection is a TRemoteClientWnd (remote_client_window.h), which also
// tells the local user's name.
TSIP::TInterConnection* FindRemoteClientConnection(IUnknown* environment);

// S_OK while the environment's remote client is connected or connecting,
// S_FALSE otherwise (no client, or idle), E_INVALIDARG without an
// environment. VumoData exports it as IsRemoteClientStarted.
HRESULT RemoteClientStarted(IUnknown* environment);
