#include "collaboration/client/remote_connections.h"

#include <map>
#include <mutex>
#include <utility>

#include "collaboration/client/remote_client_window.h"
#include "platform/host/host_environment.h"

namespace {

// Keyed by the COM identity of the global environment: the same project is
// reached through different interface pointers of its environment.
using Key = std::pair<TRemoteConnectionRole, IUnknown*>;

std::mutex g_mutex;
std::map<Key, TSIP::TInterConnection*>& Table() {
  static auto* table = new std::map<Key, TSIP::TInterConnection*>();
  return *table;
}

// The identity of the environment's global environment; for an environment
// the host did not make, its own identity. No reference is kept: the agent
// that registers takes itself out before its environment goes.
IUnknown* GlobalIdentity(IUnknown* environment) {
  if (environment == nullptr) return nullptr;
  ComPtr<IUnknown> global;
  if (FAILED(KVCoGetGlobalEnvironment(environment, &global)) || !global) global = environment;
  ComPtr<IUnknown> identity;
  if (FAILED(global->QueryInterface(IID_IUnknown, identity.AsVoidOut())) || !identity) return global.Get();
  return identity.Get();
}

TSIP::TInterConnection* Find(TRemoteConnectionRole role, IUnknown* environment) {
  IUnknown* key = GlobalIdentity(environment);
  if (key == nullptr) return nullptr;
  std::lock_guard lock(g_mutex);
  auto it = Table().find({role, key});
  return it == Table().end() ? nullptr : it->second;
}

}  // namespace

void RegisterRemoteConnection(TRemoteConnectionRole role, IUnknown* environment, TSIP::TInterConnection* connection) {
  IUnknown* key = GlobalIdentity(environment);
  if (key == nullptr || connection == nullptr) return;
  std::lock_guard lock(g_mutex);
  Table()[{role, key}] = connection;
}

void UnregisterRemoteConnection(TRemoteConnectionRole role, IUnknown* environment,
                                TSIP::TInterConnection* connection) {
  IUnknown* key = GlobalIdentity(environment);
  if (key == nullptr) return;
  std::lock_guard lock(g_mutex);
  auto it = Table().find({role, key});
  if (it != Table().end() && it->second == connection) Table().erase(it);
}

TSIP::TInterConnection* FindRemoteServerConnection(IUnknown* environment) {
  return Find(TRemoteConnectionRole::kServer, environment);
}

TSIP::TInterConnection* FindRemoteClientConnection(IUnknown* environment) {
  return Find(TRemoteConnectionRole::kClient, environment);
}

HRESULT RemoteClientStarted(IUnknown* environment) {
  if (environment == nullptr) return E_INVALIDARG;
  auto* client = dynamic_cast<TRemoteClientWnd*>(FindRemoteClientConnection(environment));
  return client != nullptr && (client->IsConnected() || client->IsConnecting()) ? S_OK : S_FALSE;
}
