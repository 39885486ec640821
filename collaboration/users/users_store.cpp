#include "collaboration/users/users_store.h"

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user_ids.h"
#include "collaboration/users/store_log.h"
#include "framework/paths/files_and_folders.h"
#include "platform/com/memory.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"

namespace {

const char kStoreName[] = "Remote_users.yff";
constexpr DWORD kOpenExclusiveReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The store holds the users' passwords: a new file is its owner's alone.
// The users made in a session are saved when a stop signal ends it too: a
// server's messages wait for them.
constexpr DWORD kCreateExclusiveReadWrite =
    STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_KV_OWNER_ONLY | STGM_KV_KEPT_ON_STOP;
// The object storage's first handle of a store.
constexpr uint32_t kFirstHandle = 1;

// Touched only on the user-interface thread.
bool g_loaded = false;
// Why the file on disk must not be replaced in this process: a store that
// could not be read whole would be overwritten by the part that was read,
// or by nothing at all. S_OK while the store may be written.
HRESULT g_keep_file_because = S_OK;

// Failures travel as thrown HRESULTs inside one operation only.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw hr;
}

void KeepFileUnchanged(const YString& path, HRESULT why, const char* what) {
  if (SUCCEEDED(g_keep_file_because)) g_keep_file_because = why;
  WriteStoreLogLine("The users store \"" + path + "\" " + what + ": " + StoreFailureWords(why) +
                        "; it will not be overwritten in this session.",
                    why);
}

bool IsMissingFile(HRESULT hr) { return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND; }

// Sorts what the reader delivered into the two collections; other classes
// have no place in this store and are passed over.
void InsertReadObjects(IPropertyObjectSet* read, IPropertyObjectSet* groups, IPropertyObjectSet* users) {
  for (uint32_t i = 0; i < read->count(); ++i) {
    ComPtr<IPropertyObject> object;
    if (read->get_at(i, &object) != S_OK || !object) continue;
    IPropertyObjectFactory* factory = object->GetMapFactory();
    if (factory == nullptr) continue;
    const CLSID& clsid = factory->GetClassId();
    if (clsid == CLSID_RemoteUsersGroup)
      Check(groups->insert(object.Get(), 1, nullptr, -1));
    else if (clsid == CLSID_RemoteUser)
      Check(users->insert(object.Get(), 1, nullptr, -1));
  }
}

HRESULT LoadFrom(const YString& path) {
  ComPtr<IPropertyObjectSet> groups, users;
  Check(GetRemoteGroups(&groups));
  Check(GetRemoteUsers(&users));

  const std::u16string wide_path = FileNameToUtf16(path);
  ComPtr<IStorage> root;
  const HRESULT opened = StgOpenStorage(wide_path.c_str(), nullptr, kOpenExclusiveReadWrite, nullptr, 0, &root);
  if (opened != S_OK) {
    // A missing store is the normal start of an installation; anything
    // else (held by another process, damaged) leaves the collections empty
    // and the file as it is.
    if (!IsMissingFile(opened)) KeepFileUnchanged(path, opened, "could not be opened");
    return S_OK;
  }
  try {
    ComPtr<IPropertyObjectSet> read;
    Check(KVCoCreatePropertyObjectSet(nullptr, &read));
    uint32_t next_handle = kFirstHandle;
    const HRESULT read_result =
        ReadObjectsFromStorage(read.Get(), nullptr, root.Get(), 0, &next_handle, 0, nullptr, nullptr);
    // Whatever could be read is used; the rest stays safe in the file.
    if (FAILED(read_result)) KeepFileUnchanged(path, read_result, "could not be read completely");
    InsertReadObjects(read.Get(), groups.Get(), users.Get());
  } catch (HRESULT hr) {
    KeepFileUnchanged(path, hr, "could not be loaded completely");
    throw;
  }
  return S_OK;
}

HRESULT SaveTo(const YString& path, IPropertyObjectSet* users) {
  const std::u16string wide_path = FileNameToUtf16(path);
  ComPtr<IStorage> root;
  HRESULT hr = StgCreateDocfile(wide_path.c_str(), kCreateExclusiveReadWrite, 0, &root);
  if (hr != S_OK) {
    hr = FAILED(hr) ? hr : E_UNEXPECTED;
    WriteStoreLogLine("The users store \"" + path + "\" could not be written: " + StoreFailureWords(hr) + ".", hr);
    return hr;
  }
  uint32_t next_handle = kFirstHandle;
  hr = WriteAllConnectedObjectsToStorage(users, root.Get(), 0, 0, next_handle, 0, 0, nullptr, nullptr, 0);
  // Only a commit publishes the new file: after a failed write the old
  // store stays as it was.
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_OVERWRITE);
  if (FAILED(hr)) {
    WriteStoreLogLine("The users store \"" + path + "\" could not be written: " + StoreFailureWords(hr) + ".", hr);
    return hr;
  }
  return S_OK;
}

}  // namespace

YString GetRemoteUsersFilePath() {
  const YString in_user_dir = GetUserDir() + kStoreName;
  if (FileExists(in_user_dir, false)) return in_user_dir;
  const YString in_app_dir = GetAppDir() + kStoreName;
  if (FileExists(in_app_dir, false)) return in_app_dir;
  return in_user_dir;
}

HRESULT LoadRemoteUsers() {
  if (g_loaded) return S_FALSE;
  g_loaded = true;
  try {
    return LoadFrom(GetRemoteUsersFilePath());
  } catch (HRESULT hr) {
    // The next collection request loads again; until then what the
    // collections hold is no full copy of the store.
    g_loaded = false;
    if (SUCCEEDED(g_keep_file_because)) g_keep_file_because = hr;
    return hr;
  }
}

HRESULT SaveRemoteUsers() {
  IPropertyObjectSet* users = RemoteUsersCollection().set.Get();
  if (users == nullptr) return S_FALSE;
  const YString path = GetRemoteUsersFilePath();
  if (FAILED(g_keep_file_because)) {
    WriteStoreLogLine("The users store \"" + path + "\" was not saved: it could not be read in this session: " +
                          StoreFailureWords(g_keep_file_because) + ".",
                      g_keep_file_because);
    return g_keep_file_because;
  }
  return SaveTo(path, users);
}

void ResetRemoteUsersLoadFlag() { g_loaded = false; }
