// Class ids, numbers and log texts of the remote server, for the module's
// object map, the tests and the programs that reach the server window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collaboration/centre/centre_ids.h"
#include "platform/com/com.h"

inline constexpr CLSID CLSID_RemoteServerEngine = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7151");
inline constexpr CLSID CLSID_RemoteServerOptions = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7152");

inline constexpr uint32_t kServerCommandFlags = 256;
inline constexpr uint16_t kServerCommandId = 5781;
inline constexpr uint32_t kServerCommandPriority = 3000000;
inline constexpr int kServerRegistryScript = 151;

// The hidden window other processes find by its caption, and its timer.
inline constexpr const char* kServerWindowCaption = "RemoteServer";
inline constexpr uintptr_t kImportTimer = 99;
inline constexpr uint32_t kImportIdleMs = 1000;
inline constexpr uint32_t kImportBusyMs = 100;

// The project's property that makes it a server job (value 1).
inline constexpr int32_t kServerTypeProperty = 61;
inline constexpr int32_t kRightsProperty = 50;
inline constexpr int32_t kProjectSavedPost = 200;

// Import flags of a received change file: no undo step.
inline constexpr uint32_t kServerImportFlags = 0x401;
// Sessions of one file that may end without commit before it is put aside.
inline constexpr int kImportAttempts = 3;

// The log stream and its lines. The server writes it for as long as it
// runs (a "Ping!" line every 15 s for each client, a line for each login):
// it keeps its newest lines, a count of the older ones dropped in front.
// Its errors (refusals among them) are kept apart, so that lines a peer
// with an account makes the server write at will (a login, a logout) never
// push them out.
inline constexpr const char* kServerLogName = "Remote Server";
inline constexpr size_t kServerLogLines = 10000;
inline constexpr size_t kServerLogErrors = 2000;
// Lookups of a user's password (each logs "trying connect", and "User not
// found" for a name nobody holds) and messages to names nobody holds come
// as often as a peer sends them: the first of a minute are logged, then
// one line counts the rest.
inline constexpr size_t kLoggedLookupsPerMinute = 20;
inline constexpr size_t kLoggedUndeliverablePerMinute = 20;
inline constexpr const char* kLogTryingConnect = "User: '%s' trying connect to server";
inline constexpr const char* kLogUserNotFound = "User not found";
inline constexpr const char* kLogClientTimeout = "Client didn't connect to server (timeout)";
inline constexpr const char* kLogStarted = "Remote Server started";
inline constexpr const char* kLogStopped = "Remote Server stopped";

// The Send To shortcut.
inline constexpr const char* kSendToProgram = "KVSendTo";
inline constexpr const char* kSendToDescription = "[Send files to project]";
