// Class ids, property ids, command numbers and string-table ids of the
// remote client.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_RemoteClientEngine = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7161");
inline constexpr CLSID CLSID_RemoteClientOptions = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7162");

// The options.
inline constexpr int32_t kClientServer = 11;
inline constexpr int32_t kClientUser = 12;
inline constexpr int32_t kClientPassword = 13;
inline constexpr int32_t kClientJob = 14;
// The options dialog's one section; each item's number is this plus its id.
inline constexpr int32_t kClientOptionsSection = 4500;

// The command.
inline constexpr uint16_t kRemoteClientCommandId = 5780;
inline constexpr uint16_t kDisconnectCommandId = 7001;
inline constexpr uint32_t kRemoteClientPriority = 7000;
inline constexpr uint32_t kRemoteClientFlags = 1;
inline constexpr int32_t kSubConnect = 0;
inline constexpr int32_t kSubDisconnect = 1;
// The registry script of the command's class.
inline constexpr uint32_t kRemoteClientRegistryScript = 141;

// What the project says of itself: property 61 is 1 for a job served by a
// remote server.
inline constexpr int32_t kJobServedRemotely = 61;

// The refusal the client's connection reports for a login with wrong
// credentials (the server's 403).
inline constexpr int32_t kLoginForbidden = 0x000400C3;
// The failure the client's window gives a login the server ended because it
// does not know the user (its 404).
inline constexpr int32_t kLoginUnknownUser = 0x00040194;
// A connection's log section is written for as long as it is up (a "Ping!"
// line every 15 s): it keeps its newest lines.
inline constexpr size_t kConnectionLogLines = 10000;

namespace remote_client_strings {
enum : uint32_t {
  kPassword = 103,
  kGeneral = 105,
  kOptionsTitle = 109,
  kOptionsCaption = 157,  // "Remote Client Options"
  kSectionPath = 158,     // "Remote\Client"
  kServer = 188,
  kUser = 189,
  kJob = 190,
};
}  // namespace remote_client_strings
