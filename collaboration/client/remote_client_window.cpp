#include "collaboration/client/remote_client_window.h"

#include "platform/com/service_provider.h"
#include "platform/host/user_interface_update.h"
#include "platform/ui/window.h"

namespace {

ComPtr<ILogStream> EnvironmentLog(IUnknown* environment) {
  ComPtr<IServiceProvider> services;
  ComPtr<ILogStream> log;
  if (environment != nullptr &&
      SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
    services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut());
  return log;
}

// The window only stands for the connection in the host's window tree (its
// caption names it); it handles nothing itself.
LRESULT HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

TRemoteClientWnd::TRemoteClientWnd(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                                   HWND parent, TSIP::TConnectionSetup setup)
    : TSIP::TInterConnection(parent, std::move(setup)),
      project_(project),
      options_(options),
      environment_(environment) {
  hwnd_ = CreateWindow(nullptr, kCaption, WS_CHILD, CRect(), parent, -1, HiddenWindowProc);
  clientLog_ = TComLogStream(EnvironmentLog(environment).Get(), YString("Remote Client"), 0);
}

TRemoteClientWnd::~TRemoteClientWnd() {
  StopClient();
  events_.DetachAll();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

HRESULT TRemoteClientWnd::ConnectToServer(const std::string&, const std::string&, const std::string&,
                                          const std::string&) {
  return E_NOTIMPL;
}

HRESULT TRemoteClientWnd::DisconnectFromServer() {
  StopClient();
  connected_ = connecting_ = false;
  return S_OK;
}

HRESULT TRemoteClientWnd::SendChatMessage(IPropertyObject*) { return E_NOTIMPL; }

void TRemoteClientWnd::OnDialogConnected(int32_t code, TSIP::ISIPDialog* dialog) {
  TInterConnection::OnDialogConnected(code, dialog);
}
void TRemoteClientWnd::OnDialogClosed(int32_t code, TSIP::ISIPDialog* dialog) {
  TInterConnection::OnDialogClosed(code, dialog);
}
void TRemoteClientWnd::OnLog(int32_t, const std::string&) {}
void TRemoteClientWnd::OnMessageDelivered(int32_t) {}
void TRemoteClientWnd::OnTextMessage(const std::string&, const std::string&, const std::string&) {}
void TRemoteClientWnd::OnUserList(const TSIP::TSIPUserEntry*, int) {}
HRESULT TRemoteClientWnd::ReceivePostC(const TModifyPost&) { return S_OK; }
ComPtr<IPropertyObject> TRemoteClientWnd::FindMessageUser(const std::string&) const { return {}; }
void TRemoteClientWnd::SetMessageUserStatus(const std::string&, int32_t) {}
// The host rebuilds its menus: "RemoteClient" and "Disconnect RemoteClient"
// swap places when the connection comes or goes.
void TRemoteClientWnd::RefreshUserInterface() {
  ComPtr<IServiceProvider> services;
  ComPtr<IUserInterfaceUpdate> update;
  if (environment_ == nullptr ||
      FAILED(environment_->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services ||
      FAILED(services->QueryService(IID_IUserInterfaceUpdate, IID_IUserInterfaceUpdate, update.AsVoidOut())) ||
      !update)
    return;
  update->UpdateUserInterface();
}
void TRemoteClientWnd::LogClient(const YString& text, int32_t kind) { clientLog_.Message(text, kind); }
void TRemoteClientWnd::LogConnection(const YString& text, int32_t kind) { connectionLog_.Message(text, kind); }
