#include "collaboration/users/users_store.h"

#include "collaboration/users/remote_collections.h"
#include "framework/paths/files_and_folders.h"
#include "platform/objcore/app_folders.h"

namespace {
const char kStoreName[] = "Remote_users.yff";
bool g_loaded = false;  // touched only on the user-interface thread
}  // namespace

YString GetRemoteUsersFilePath() {
  const YString in_user_dir = GetUserDir() + kStoreName;
  if (FileExists(in_user_dir, false)) return in_user_dir;
  const YString in_app_dir = GetAppDir() + kStoreName;
  if (FileExists(in_app_dir, false)) return in_app_dir;
  return in_user_dir;
}

// The store's contents need the framework's object storage, which this
// build does not have yet: the collections start empty and the load counts
// as done, as with a missing file.
HRESULT LoadRemoteUsers() {
  if (g_loaded) return S_FALSE;
  g_loaded = true;
  ComPtr<IPropertyObjectSet> groups, users;
  HRESULT hr = GetRemoteGroups(&groups);
  if (SUCCEEDED(hr)) hr = GetRemoteUsers(&users);
  if (FAILED(hr)) {
    g_loaded = false;  // the next collection request loads again
    return hr;
  }
  return S_OK;
}

HRESULT SaveRemoteUsers() {
  if (!RemoteUsersCollection().set) return S_FALSE;
  return E_NOTIMPL;
}

void ResetRemoteUsersLoadFlag() { g_loaded = false; }
