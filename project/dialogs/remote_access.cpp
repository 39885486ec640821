/*
 * Holds one function pointer per service in a plain global and forwards each call to it, or gives
 * a fixed answer while it is null. Setting a pointer replaces the former one for every later call.
 */
#include "project/dialogs/remote_access.h"

namespace kvproject {
namespace {

RemoteClientStartedFn g_query = nullptr;
RemoteUsersDialogFn g_opener = nullptr;

}  // namespace

void SetRemoteClientStartedQuery(RemoteClientStartedFn query) { g_query = query; }

HRESULT AskRemoteClientStarted(IUnknown* environment) {
  if (g_query != nullptr) return g_query(environment);
  return environment == nullptr ? E_INVALIDARG : S_FALSE;
}

void SetRemoteUsersDialogOpener(RemoteUsersDialogFn opener) { g_opener = opener; }

int32_t OpenRemoteUsersDialog(HWND parent, IPropertyObjectSet* projects, IUnknown* environment) {
  return g_opener != nullptr ? g_opener(parent, projects, environment) : -1;
}

}  // namespace kvproject
