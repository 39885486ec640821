// Where a host that drives remote collaboration from outside the module
// (the command-line host's sessions on loopback, the demo, process tests)
// tells VumoData what to bind, and reads back what the server got. The
// module exports these by name; the host finds them in the loaded module
// with kv::LoadedModuleSymbol, as it finds the project's load and save.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// The addresses of every remote server and client window made after the
// call. Ports 0 bind any free port. A null text keeps the product's choice
// (all interfaces and the machine's name; FileTmp beside the program).
struct KVRemoteSetup {
  const char* address;   // bind address and the host name in addresses
  uint16_t server_port;  // the server listens there; clients invite it
  uint16_t client_port;
  uint16_t file_port;    // the server's TCP file port
  const char* file_tmp;  // the folder received files grow in
};
using KVSetRemoteSetupFn = HRESULT (*)(const KVRemoteSetup* setup);
inline constexpr char kKVSetRemoteSetupExport[] = "KVSetRemoteSetup";

// The SIP and file ports the running server of the environment's project
// listens on; S_FALSE (both 0) while it does not run.
using KVRemoteServerPortsFn = HRESULT (*)(IUnknown* environment, uint16_t* sip_port, uint16_t* file_port);
inline constexpr char kKVRemoteServerPortsExport[] = "KVRemoteServerPorts";

// The server port the environment's remote client invites at its next
// login (a server on a port of its own); E_FAIL without a client window.
using KVSetRemoteClientServerPortFn = HRESULT (*)(IUnknown* environment, uint16_t port);
inline constexpr char kKVSetRemoteClientServerPortExport[] = "KVSetRemoteClientServerPort";

// Writes the users store ("Remote_users.yff") now, as the module writes it
// when it is unloaded: a host that changes users from outside the users
// dialog (the command-line host's `user` lines) keeps each change on disk as
// it is made, so that a kill or a power cut loses no account. Under the
// store's lock the store is read again and this process's changes since its
// last read or write go onto what it holds (another process on the same
// user folder may have written it). The new store replaces the old one
// through a temporary file beside it, so a write cut short leaves the old
// store. The store's path goes into `path` (at most `size` bytes with its
// terminating zero) when it is not null. S_OK, or why the store could not
// be written, or KV_E_USER_NOT_IN_STORE (collaboration/VumoData.h): it was
// written, but without a change to a user it no longer holds; the host's
// log names the store and the reason or the user too.
//
// While another process holds the store's lock the write waits for it (up
// to kKVRemoteUsersLockWaitSeconds; the log says so at once), calling `pause` (when not null) with
// `context` between its tries: the host runs its loop there for about `ms`
// milliseconds, so that its server serves meanwhile, and answers 0 to give
// the wait up (the host is stopping: E_ABORT). Without it the calling
// thread sleeps.
inline constexpr int kKVRemoteUsersLockWaitSeconds = 30;
using KVRemoteUsersPauseFn = int (*)(void* context, uint32_t ms);
using KVSaveRemoteUsersFn = HRESULT (*)(char* path, size_t size, KVRemoteUsersPauseFn pause, void* context);
inline constexpr char kKVSaveRemoteUsersExport[] = "KVSaveRemoteUsers";

// Writes this session's changes of its users at the host's end, as
// KVSaveRemoteUsers writes them (`pause` and `context` as there: a host that
// was told to stop answers 0 once what is left of its grace is needed to
// end). Where the store cannot take them, they are kept in a file of their
// own beside it (mode 0600), which the next start on the user folder
// applies, each change where the user's entry is still as this session
// found it; where that cannot be written either, each change that is lost
// is named. `words` gets what the host should say (lines ending in '\n', at
// most `size` bytes with the terminating zero), the log the same.
// S_FALSE: nothing to write; S_OK (or KV_E_USER_NOT_IN_STORE, as above):
// written; KV_S_USERS_KEPT: kept; else why the store could not be written,
// the changes lost.
using KVSaveOrKeepRemoteUsersFn = HRESULT (*)(char* words, size_t size, KVRemoteUsersPauseFn pause, void* context);
inline constexpr char kKVSaveOrKeepRemoteUsersExport[] = "KVSaveOrKeepRemoteUsers";
