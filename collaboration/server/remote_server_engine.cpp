/*
 * Ties the life of a server window to its project environment. NotifyEnvironment makes one agent
 * for each global environment, and the agent's Init creates, registers and starts the window from
 * a copy of the process-wide connection setup. The engine's map and the agent point at each other
 * without holding references, so whichever dies first must clear the other's pointer: an agent
 * through Forget, the engine through ForgetEngine.
 */
#include "collaboration/server/remote_server_engine.h"

#include <mutex>

#include "collaboration/client/remote_connections.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/app_folders.h"

namespace {

// Beside the users store: the addresses each user logged in from, kept
// across a restart so that a restart does not treat them all as new.
constexpr char kUsualAddressesFile[] = "Remote_usual_addresses.txt";

// Guards the contents of the setup below. Setup() does not lock by itself, so its callers take
// this first.
std::mutex g_setup_mutex;
TSIP::TConnectionSetup& Setup() {
  static TSIP::TConnectionSetup setup;
  return setup;
}

}  // namespace

void SetRemoteServerSetup(const TSIP::TConnectionSetup& setup) {
  std::lock_guard lock(g_setup_mutex);
  Setup() = setup;
}

// Answers a copy made under the lock, so the caller may change it and later changes to the shared
// setup do not reach it.
TSIP::TConnectionSetup RemoteServerSetup() {
  std::lock_guard lock(g_setup_mutex);
  return Setup();
}

HRESULT TRemoteServerOptions::TFactory::InitFactory() {
  HRESULT hr = this->Init(nullptr, 0, "RemoteServerOptions");
  if (FAILED(hr)) return hr;
  this->SetCaption("Remote Server Options");
  return S_OK;
}

// --- Agent ----------------------------------------------------------------

TRemoteServer::~TRemoteServer() {
  // engine_ is null once the engine has gone first. After OnEnvironmentClose the window is already
  // gone and DestroyWindow does nothing.
  if (engine_ != nullptr) engine_->Forget(global_, this);
  DestroyWindow();
}

HRESULT TRemoteServer::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
    *ppv = static_cast<IEnvironmentAgent*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TRemoteServer::Init(TRemoteServerEngine* engine, IUnknown* environment, IUnknown* global,
                            IPropertyObject* project, IPropertyObject* options) {
  engine_ = engine;
  global_ = global;
  environment_ = environment;
  TSIP::TConnectionSetup setup = RemoteServerSetup();
  // Goes into this agent's own copy; the shared setup stays without it.
  setup.terminalOptions.emplace("UsualAddresses", GetUserDir() + kUsualAddressesFile);
  window_ = std::make_unique<TRemoteServerWnd>(project, options, environment, KVCoGetWindow(environment), setup);
  // Registered before its Init, which may already start the server, and left registered until
  // DestroyWindow whatever Init answers.
  RegisterRemoteConnection(TRemoteConnectionRole::kServer, environment, window_.get());
  return window_->Init();
}

void TRemoteServer::DestroyWindow() {
  if (!window_) return;
  // The registration is undone while the window still exists, since it is named by the window's
  // pointer.
  UnregisterRemoteConnection(TRemoteConnectionRole::kServer, environment_, window_.get());
  window_.reset();
}

HRESULT TRemoteServer::OnEnvironmentClose() {
  DestroyWindow();
  return S_OK;
}

// --- Engine ---------------------------------------------------------------

TRemoteServerEngine::TRemoteServerEngine() {
  TPropertyObjectCommand::Init("RemoteServer", "", 0, 0, kServerCommandId, kServerCommandFlags, 0,
                               kServerCommandPriority, GetModuleInstance(), GUID_NULL);
}

TRemoteServerEngine::~TRemoteServerEngine() {
  // An agent may outlive the engine; without this its destructor would call Forget on a destroyed
  // one.
  for (auto& [global, agent] : agents_) agent->ForgetEngine();
}

HRESULT TRemoteServerEngine::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered through one fixed base: the class has several, and COM compares objects
  // by that pointer.
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  } else if (riid == IID_OF(IPictureSource)) {
    *ppv = static_cast<IPictureSource*>(this);
  } else if (riid == IID_OF(IEngine)) {
    *ppv = static_cast<IEngine*>(this);
  } else if (riid == IID_OF(IPropertyObject)) {
    *ppv = AsOptions();
  } else if (riid == IID_OF(IKorvelToolsClassCategory)) {
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  }
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TRemoteServerEngine::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TRemoteServerEngine::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TRemoteServerEngine::CreateEngineSession(IPropertyObjectSet*, IUnknown*, uint32_t, IEngineSession** out) {
  if (out != nullptr) *out = nullptr;
  return S_OK;  // the server runs by the project's property, not by the command
}

HRESULT TRemoteServerEngine::execute(IPropertyObjectSet* selection, int32_t, uint32_t flags, IUnknown* environment,
                                     IUnknown*, IPropStorage*, IUnknown** result) {
  return kv::RunEngineExecute(this, selection, 0, flags, environment, result);
}

HRESULT TRemoteServerEngine::NotifyEnvironment(IUnknown* environment, int32_t) {
  ComPtr<IServiceProvider> services;
  // Only an environment without services answers S_FALSE; one without a project or a global
  // environment is passed over with S_OK.
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return S_FALSE;
  ComPtr<IPropertyObject> project;
  if (FAILED(services->QueryService(CLSID_HostFileObject, IID_OF(IPropertyObject), project.AsVoidOut())) || !project)
    return S_OK;
  ComPtr<IUnknown> global;
  if (FAILED(KVCoGetGlobalEnvironment(environment, &global)) || !global) return S_OK;
  if (agents_.count(global.Get()) != 0) return S_OK;  // one agent per environment
  auto* agent = new (std::nothrow) CComObject<TRemoteServer>();
  if (agent == nullptr) return S_OK;
  // Keeps the agent alive through Init and the registration, as agents_ takes no reference. If
  // nobody else holds it on return, its destructor removes its entry.
  ComPtr<IEnvironmentAgent> held(static_cast<IEnvironmentAgent*>(agent));
  // Entered before Init, so that AgentOf finds the agent while its window starts and a nested
  // notification makes no second one.
  agents_[global.Get()] = agent;
  agent->Init(this, environment, global.Get(), project.Get(), AsOptions());
  KVCoRegisterAgent(environment, held.Get());
  return S_OK;
}

void TRemoteServerEngine::Forget(IUnknown* global, TRemoteServer* agent) {
  auto it = agents_.find(global);
  // The agent is compared too, so that a late call cannot remove another agent entered under the
  // same environment.
  if (it != agents_.end() && it->second == agent) agents_.erase(it);
}

TRemoteServer* TRemoteServerEngine::AgentOf(IUnknown* global) const {
  auto it = agents_.find(global);
  return it != agents_.end() ? it->second : nullptr;
}
