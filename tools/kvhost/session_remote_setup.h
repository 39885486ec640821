// What a session tells the remote collaboration module before the job
// opens (the addresses its server and client bind, where received files
// grow), and what it asks of it later: the server's ports, the port a
// client invites. The module exports these by name
// (modules/VumoData/include/remote_session_exports.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "tools/kvhost/command_line.h"

namespace kvhost {

struct RemoteSetupOptions {
  bool given = false;  // any of the options below
  std::string address;
  uint16_t server_port = 5060;
  uint16_t client_port = 5061;
  uint16_t file_port = 5066;
  std::string file_tmp;
};

// Reads --address, --server-port, --client-port, --file-port and
// --file-tmp; answers why one cannot be used, or an empty text.
std::string ReadRemoteSetupOptions(const ParsedCommand& args, RemoteSetupOptions* options);
// Hands the options to the module; it must be done before the job's
// environment opens, since the agents take them when they are made.
HRESULT ApplyRemoteSetup(const RemoteSetupOptions& options);

// The running server's SIP and file ports; S_FALSE when it does not run.
HRESULT RemoteServerPorts(IUnknown* environment, uint16_t* sip_port, uint16_t* file_port);
// The server port the environment's client invites at its next login.
HRESULT SetRemoteClientServerPort(IUnknown* environment, uint16_t port);

// Writes the users store now, whole; `path` gets the store's path. S_OK, or
// why it could not be written. While another process holds the store's
// lock, `pause` lets about `ms` milliseconds pass between the write's tries
// (false gives the wait up).
HRESULT SaveRemoteUsersStore(std::string* path, const std::function<bool(uint32_t ms)>& pause);

// At the session's end: the changes of its users that no write took yet
// are written to the store, or kept beside it for the next start, or named
// as lost (KVSaveOrKeepRemoteUsers); `words` gets what to say, one line
// each. S_FALSE when there was nothing to write (or no module).
HRESULT SaveOrKeepRemoteUsersStore(std::vector<std::string>* words, const std::function<bool(uint32_t ms)>& pause);

// A port number 0..65535 from its decimal text.
bool ParsePort(const std::string& text, uint16_t* port);

}  // namespace kvhost
