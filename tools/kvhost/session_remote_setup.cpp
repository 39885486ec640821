/*
 * Reads the remote options of a command line and passes requests on to the module registered for
 * the remote server's class. The calls into it share one path: look the export up by name, cast it
 * to its function type, then call it, or answer with a code of their own when the lookup gives
 * null. No state is kept here between calls, so each lookup goes through the registry and the
 * loader again.
 */
#include "tools/kvhost/session_remote_setup.h"

#include <sstream>

#include "collaboration/VumoData.h"
#include "modules/VumoData/include/remote_session_exports.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"

namespace kvhost {

namespace {

// An export of the module that serves the remote server's class; null when
// it is not registered or does not export it.
void* RemoteModuleExport(const char* name) {
  kv::KeyTree tree;
  if (FAILED(kv::ReadRegistry(&tree))) return nullptr;
  const auto path = tree.GetText("CLSID\\" + kv::GuidToText(CLSID_RemoteServerEngine) + "\\InprocServer32");
  void* module = nullptr;
  if (!path || FAILED(kv::LoadComModule(*path, &module))) return nullptr;
  return kv::LoadedModuleSymbol(module, name);
}

}  // namespace

bool ParsePort(const std::string& text, uint16_t* port) {
  // The length and digit checks come first so that std::stoul can neither throw nor accept a sign
  // or blanks: at most it sees 99999. "65536" passes here and is refused below, "00080" gives 80,
  // and `port` keeps its old value on a refusal.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string ReadRemoteSetupOptions(const ParsedCommand& args, RemoteSetupOptions* options) {
  const struct {
    const char* name;
    uint16_t* port;
  } ports[] = {{"server-port", &options->server_port},
               {"client-port", &options->client_port},
               {"file-port", &options->file_port}};
  for (const auto& [name, port] : ports) {
    if (!args.Has(name)) continue;
    options->given = true;
    if (!ParsePort(args.Value(name), port))
      return std::string("--") + name + " needs a port number from 0 to 65535 (0: any free port)";
  }
  if (args.Has("address")) {
    options->given = true;
    options->address = args.Value("address");
    if (options->address.empty()) return "--address needs an address";
  }
  if (args.Has("file-tmp")) {
    options->given = true;
    options->file_tmp = args.Value("file-tmp");
    if (options->file_tmp.empty()) return "--file-tmp needs a folder";
  }
  return {};
}

HRESULT ApplyRemoteSetup(const RemoteSetupOptions& options) {
  auto set = reinterpret_cast<KVSetRemoteSetupFn>(RemoteModuleExport(kKVSetRemoteSetupExport));
  if (set == nullptr) return CO_E_ERRORINDLL;
  KVRemoteSetup setup{};
  // An empty text goes over as null. Otherwise the pointer is into the string of `options`, so it
  // holds only while that string lives unchanged.
  setup.address = options.address.empty() ? nullptr : options.address.c_str();
  setup.server_port = options.server_port;
  setup.client_port = options.client_port;
  setup.file_port = options.file_port;
  setup.file_tmp = options.file_tmp.empty() ? nullptr : options.file_tmp.c_str();
  return set(&setup);
}

HRESULT RemoteServerPorts(IUnknown* environment, uint16_t* sip_port, uint16_t* file_port) {
  auto ports = reinterpret_cast<KVRemoteServerPortsFn>(RemoteModuleExport(kKVRemoteServerPortsExport));
  return ports != nullptr ? ports(environment, sip_port, file_port) : CO_E_ERRORINDLL;
}

HRESULT SetRemoteClientServerPort(IUnknown* environment, uint16_t port) {
  auto set = reinterpret_cast<KVSetRemoteClientServerPortFn>(RemoteModuleExport(kKVSetRemoteClientServerPortExport));
  return set != nullptr ? set(environment, port) : CO_E_ERRORINDLL;
}

HRESULT SaveRemoteUsersStore(std::string* path, const std::function<bool(uint32_t ms)>& pause) {
  auto save = reinterpret_cast<KVSaveRemoteUsersFn>(RemoteModuleExport(kKVSaveRemoteUsersExport));
  if (save == nullptr) return CO_E_ERRORINDLL;
  char buffer[4096] = {};
  // A lambda without captures converts to the plain function pointer the module takes; the
  // std::function itself travels as `context`.
  const KVRemoteUsersPauseFn call = [](void* context, uint32_t ms) {
    return (*static_cast<const std::function<bool(uint32_t)>*>(context))(ms) ? 1 : 0;
  };
  // An empty `pause` is sent as a null function, since calling an empty std::function throws. The
  // const_cast only fits the untyped context parameter; the lambda casts back to const.
  const HRESULT hr = save(buffer, sizeof buffer, pause ? call : nullptr,
                          const_cast<std::function<bool(uint32_t)>*>(&pause));
  *path = buffer;
  return hr;
}

HRESULT SaveOrKeepRemoteUsersStore(std::vector<std::string>* words, const std::function<bool(uint32_t ms)>& pause) {
  auto save = reinterpret_cast<KVSaveOrKeepRemoteUsersFn>(RemoteModuleExport(kKVSaveOrKeepRemoteUsersExport));
  if (save == nullptr) return S_FALSE;
  std::string buffer(16384, '\0');
  const KVRemoteUsersPauseFn call = [](void* context, uint32_t ms) {
    return (*static_cast<const std::function<bool(uint32_t)>*>(context))(ms) ? 1 : 0;
  };
  const HRESULT hr =
      save(buffer.data(), buffer.size(), call, const_cast<std::function<bool(uint32_t)>*>(&pause));
  // c_str() ends the text at the first zero, so the unused rest of the 16384 bytes does not turn
  // into a line. Lines are appended after what `words` already holds.
  std::istringstream lines(buffer.c_str());
  for (std::string line; std::getline(lines, line);) words->push_back(line);
  return hr;
}

}  // namespace kvhost
