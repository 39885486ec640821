/*
 * Gives a project environment an agent that owns a remote client window, and offers the command
 * that connects and disconnects it. NotifyEnvironment creates the agent, whose Init builds the
 * window and enters it in the connection registry and in the agent map. The command's methods look
 * the window up by environment on each call instead of keeping it, because it goes away with the
 * environment. The connection setup is shared and read when a window is built, so it has to be set
 * before the agent is created.
 */
#include "collaboration/client/remote_client_engine.h"

#include <map>
#include <mutex>
#include <new>

#include "collaboration/client/change_writer.h"
#include "collaboration/client/remote_connections.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/ui/prompt_script.h"

namespace {

std::mutex g_setup_mutex;
TSIP::TConnectionSetup& Setup() {
  // Allocated once and not deleted, so it stays usable while other static objects are being
  // destroyed.
  static auto* setup = new TSIP::TConnectionSetup();
  return *setup;
}

// Which agent owns which window: the commands reach the window through the
// connection lookup, tests reach the agent through its window.
std::map<const TRemoteClientWnd*, TRemoteClient*>& Agents() {
  static auto* agents = new std::map<const TRemoteClientWnd*, TRemoteClient*>();
  return *agents;
}

ComPtr<IPropertyObject> ProjectOf(IUnknown* environment) {
  if (THostEnvironment* host = THostEnvironment::From(environment)) return ComPtr<IPropertyObject>(host->Project());
  return {};
}

std::string Text(IPropertyObject* object, int32_t id) {
  TBinValue<YString> value;
  if (object != nullptr) object->get_Value(id, &value, 0);
  return value.Get();
}

// A job that a remote server serves cannot be a client's job as well.
bool IsServerJob(IPropertyObjectSet* selection) {
  // Only the first object of the selection is looked at. An empty selection, a failed read or an
  // invalid value counts as not served; the value must be exactly 1.
  ComPtr<IPropertyObject> first;
  if (selection == nullptr || selection->count() == 0 || FAILED(selection->get_at(0, &first)) || !first)
    return false;
  TBinValue<unsigned long> served;
  return SUCCEEDED(first->get_Value(kJobServedRemotely, &served, 0)) && served.IsValid() && served.Get() == 1;
}

}  // namespace

void SetRemoteClientConnectionSetup(const TSIP::TConnectionSetup& setup) {
  std::lock_guard lock(g_setup_mutex);
  Setup() = setup;
}

TSIP::TConnectionSetup RemoteClientConnectionSetup() {
  // The returned copy is made before the lock is released, so a concurrent set cannot change it
  // halfway.
  std::lock_guard lock(g_setup_mutex);
  return Setup();
}

TRemoteClientWnd* FindRemoteClientWindow(IUnknown* environment) {
  // The cast gives null both when no client connection is registered and when the registered one
  // is of another type.
  return dynamic_cast<TRemoteClientWnd*>(FindRemoteClientConnection(environment));
}

TRemoteClient* FindRemoteClientAgent(IUnknown* environment) {
  TRemoteClientWnd* window = FindRemoteClientWindow(environment);
  if (window == nullptr) return nullptr;
  auto it = Agents().find(window);
  return it == Agents().end() ? nullptr : it->second;
}

// The agent.

HRESULT TRemoteClient::InternalQueryInterface(REFIID riid, void** ppv) {
  return kv::QueryInterfaceList<IEnvironmentAgent>(this, riid, ppv);
}

TRemoteClient::~TRemoteClient() { CloseWindow(); }

HRESULT TRemoteClient::Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment) {
  project_ = project;
  options_ = options;
  environment_ = environment;
  window_ = std::make_unique<TRemoteClientWnd>(project, options, environment, KVCoGetWindow(environment),
                                               RemoteClientConnectionSetup());
  // Both entries use the window's address, so they can be made only once the window exists, and
  // CloseWindow must remove them before it is destroyed.
  Agents()[window_.get()] = this;
  RegisterRemoteConnection(TRemoteConnectionRole::kClient, environment, window_.get());
  return S_OK;
}

HRESULT TRemoteClient::OnContextClose(POExecutionContext*) {
  // With the export off, nothing is written. With it on, the context close still answers S_OK
  // whatever the write returned.
  if (!changeExport_) return S_OK;
  WriteChangeFile(project_, environment_);
  return S_OK;
}

HRESULT TRemoteClient::OnEnvironmentClose() {
  CloseWindow();
  return S_OK;
}

// Runs from OnEnvironmentClose and again from the destructor; the second run finds no window and
// returns. The lookups are cleared first, so code that runs during the disconnect no longer finds
// this window, and the window itself is destroyed last.
void TRemoteClient::CloseWindow() {
  if (!window_) return;
  UnregisterRemoteConnection(TRemoteConnectionRole::kClient, environment_, window_.get());
  Agents().erase(window_.get());
  window_->DisconnectFromServer();
  window_.reset();
}

// The command.

TRemoteClientEngine::TRemoteClientEngine() {
  TPropertyObjectCommand::Init("RemoteClient", "", 0, 0, kRemoteClientCommandId, kRemoteClientFlags, 0,
                               kRemoteClientPriority, GetModuleInstance(), GUID_NULL);
  AddSubId("Disconnect RemoteClient", "", 0, 0, kDisconnectCommandId, 0, kRemoteClientPriority, "", GUID_NULL);
}

HRESULT TRemoteClientEngine::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A request for IPropertyObject is answered with the options object, the same one that execute
  // shows in its dialog and reads the login from.
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  } else if (riid == IID_OF(IPictureSource)) {
    *ppv = static_cast<IPictureSource*>(this);
  } else if (riid == IID_OF(IPropertyObject)) {
    *ppv = AsOptions();
  } else if (riid == IID_OF(IKorvelToolsClassCategory)) {
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  }
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TRemoteClientEngine::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TRemoteClientEngine::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT TRemoteClientEngine::NotifyEnvironment(IUnknown* environment, int32_t) {
  ComPtr<IServiceProvider> services;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return S_FALSE;
  const ComPtr<IPropertyObject> project = ProjectOf(environment);
  // A repeated notification for the same environment finds the agent and makes no second one; an
  // environment without a project gets none.
  if (!project || FindRemoteClientAgent(environment) != nullptr) return S_OK;
  auto* agent = new (std::nothrow) CComObject<TRemoteClient>();
  if (agent == nullptr) return S_OK;
  // Holds a reference through Init and the registration. It is released on return, so from then on
  // the agent lives by the references others took.
  ComPtr<IEnvironmentAgent> held(static_cast<IEnvironmentAgent*>(agent));
  agent->Init(project.Get(), AsOptions(), environment);
  KVCoRegisterAgent(environment, held.Get());
  return S_OK;
}

// Without a client window neither entry applies. For a connection that the server ended,
// IsConnected() and ServerDialogEnded() are both true, so connecting and disconnecting both get
// past the checks here and the base class decides.
HRESULT TRemoteClientEngine::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                           uint32_t flags) {
  TRemoteClientWnd* window = FindRemoteClientWindow(environment);
  if (window == nullptr) return S_FALSE;
  // A connection the server ended (a removal, its stop) holds nothing: the
  // client connects again. "Disconnect" stays offered to let go of it.
  if (sub_id == kSubConnect && window->IsConnected() && !window->ServerDialogEnded()) return S_FALSE;
  if (sub_id == kSubDisconnect && !window->IsConnected()) return S_FALSE;
  return TPropertyObjectCommand::is_applicable(selection, environment, sub_id, flags);
}

HRESULT TRemoteClientEngine::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                         IUnknown* environment) {
  if (selection == nullptr) return S_FALSE;
  // An empty selection skips the base class and the served-job check and depends on the window
  // alone. Otherwise the base class runs first and receives `state_flags`, but a served job is
  // turned down whatever it answered.
  if (selection->count() > 0) {
    const HRESULT framework = TPropertyObjectCommand::can_execute(selection, sub_id, state_flags, environment);
    if (IsServerJob(selection)) return S_FALSE;
    if (framework != S_OK) return framework;
  }
  TRemoteClientWnd* window = FindRemoteClientWindow(environment);
  if (window == nullptr || window->IsConnecting()) return S_FALSE;
  return S_OK;
}

HRESULT TRemoteClientEngine::execute(IPropertyObjectSet*, int32_t sub_id, uint32_t, IUnknown* environment, IUnknown*,
                                     IPropStorage*, IUnknown** result) {
  // Cleared before the first return, so the caller finds null on each path.
  if (result != nullptr) *result = nullptr;
  TRemoteClientWnd* window = FindRemoteClientWindow(environment);
  if (window == nullptr) return S_FALSE;
  // A live connection is dropped whichever sub id is passed. One that the server ended is dropped
  // here only for kSubDisconnect; with another sub id the code goes on to the dialog and a new
  // login.
  if (window->IsConnected() && (sub_id == kSubDisconnect || !window->ServerDialogEnded())) {
    window->DisconnectFromServer();
    return S_OK;
  }
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(KVCoCreatePropertyObjectSet(nullptr, &set)) || !set) return E_OUTOFMEMORY;
  // The dialog works on the options object itself, which is why the login values can be read from
  // it after OK.
  set->insert(AsOptions(), 0, nullptr, -1);
  std::unique_ptr<CElementDialog> dialog(CreatePropertiesDialog(
      KVCoGetWindow(environment), LoadModuleString(remote_client_strings::kOptionsTitle), set.Get(), environment,
      false, 0, 0, nullptr));
  // Leaving the dialog without OK counts as success and leaves the connection untouched.
  if (!dialog || dialog->DoModal() != IDOK) return S_OK;
  // The dialog's loop handed on whatever came meanwhile: the project may
  // have closed, and its window with it, or the client connected.
  window = FindRemoteClientWindow(environment);
  if (window == nullptr || window->IsConnecting()) return S_FALSE;
  if (window->IsConnected()) {
    // A live connection that came up during the dialog is kept, and the values just entered are
    // not used to log in.
    if (!window->ServerDialogEnded()) return S_FALSE;
    // What is left of the ended connection goes before the new login.
    window->DisconnectFromServer();
  }
  IPropertyObject* options = AsOptions();
  // A connect that does not answer S_OK is followed by a disconnect, so the next attempt does not
  // start from its remains; the command still returns S_OK.
  if (window->ConnectToServer(Text(options, kClientServer), Text(options, kClientJob), Text(options, kClientUser),
                              Text(options, kClientPassword)) != S_OK)
    window->DisconnectFromServer();
  return S_OK;
}
