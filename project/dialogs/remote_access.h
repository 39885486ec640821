// What the job-type element asks of the remote collaboration: whether a
// remote client is connected or connecting, and the remote users dialog.
// Both live outside this library; the module sets them when it starts (the
// query is VumoData's IsRemoteClientStarted, the dialog CRemoteUsersDlg).
#pragma once

#include "platform/framework/property_object.h"
#include "platform/ui/window.h"

namespace kvproject {

// S_OK while a remote client is connected or connecting.
using RemoteClientStartedFn = HRESULT (*)(IUnknown* environment);
// Runs the remote users dialog modally over the set holding the project;
// answers how it ended.
using RemoteUsersDialogFn = int32_t (*)(HWND parent, IPropertyObjectSet* projects, IUnknown* environment);

// Null puts the stand-in back: E_INVALIDARG without an environment, else
// S_FALSE (no client).
void SetRemoteClientStartedQuery(RemoteClientStartedFn query);
HRESULT AskRemoteClientStarted(IUnknown* environment);

// Null leaves the button without a dialog to open.
void SetRemoteUsersDialogOpener(RemoteUsersDialogFn opener);
// -1 when no dialog was set.
int32_t OpenRemoteUsersDialog(HWND parent, IPropertyObjectSet* projects, IUnknown* environment);

}  // namespace kvproject
