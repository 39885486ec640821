#include "collaboration/messages/history_store.h"

#include <cstdio>
#include <set>

#include "collaboration/messages/history_journal.h"
#include "collaboration/messages/message_ids.h"
#include "collaboration/users/store_log.h"
#include "framework/paths/files_and_folders.h"
#include "platform/com/memory.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/objcore/app_folders.h"
#include "platform/storage/storage.h"

namespace {

const char kStoreName[] = "history.yff";
constexpr DWORD kOpenExclusiveReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The store holds the messages: a new file is its owner's alone. The server
// answered for each of them, so a stop signal does not cost their save.
constexpr DWORD kCreateExclusiveReadWrite =
    STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_KV_OWNER_ONLY | STGM_KV_KEPT_ON_STOP;
constexpr uint32_t kFirstHandle = 1;

// The files this process could not read whole: writing the part that was
// read over them would lose the rest. User-interface thread only.
std::set<YString>& UnreadableFiles() {
  static auto* files = new std::set<YString>;
  return *files;
}

void KeepFileUnchanged(const YString& path, HRESULT why, const char* what) {
  UnreadableFiles().insert(path);
  WriteStoreLogLine("The message history \"" + path + "\" " + what + ": " + StoreFailureWords(why) +
                        "; it will not be overwritten in this session.",
                    why);
}

bool IsMissingFile(HRESULT hr) { return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND; }

bool IsMessage(IPropertyObject* object) {
  IPropertyObjectFactory* factory = object->GetMapFactory();
  return factory != nullptr && factory->GetClassId() == CLSID_MsgUser_Message;
}

}  // namespace

YString GetHistoryFilePath() {
  // A folder holds the history when its store is there, or only its journal
  // (a server killed before its first save).
  const auto holds_history = [](const YString& store) {
    return FileExists(store, false) || FileExists(GetHistoryJournalPath(store), false);
  };
  const YString in_user_dir = GetUserDir() + kStoreName;
  if (holds_history(in_user_dir)) return in_user_dir;
  const YString in_app_dir = GetAppDir() + kStoreName;
  if (holds_history(in_app_dir)) return in_app_dir;
  return in_user_dir;
}

HRESULT LoadMessageHistory(IPropertyObjectSet* history, const YString& path) {
  if (history == nullptr) return E_INVALIDARG;
  const std::u16string wide_path = FileNameToUtf16(path);
  ComPtr<IStorage> root;
  const HRESULT opened = StgOpenStorage(wide_path.c_str(), nullptr, kOpenExclusiveReadWrite, nullptr, 0, &root);
  if (IsMissingFile(opened)) return S_OK;  // no history yet
  if (opened != S_OK) {
    const HRESULT why = FAILED(opened) ? opened : E_UNEXPECTED;
    KeepFileUnchanged(path, why, "could not be opened");
    return why;
  }
  ComPtr<IPropertyObjectSet> read;
  HRESULT hr = KVCoCreatePropertyObjectSet(nullptr, &read);
  if (FAILED(hr)) return hr;
  uint32_t next_handle = kFirstHandle;
  const HRESULT read_result =
      ReadObjectsFromStorage(read.Get(), nullptr, root.Get(), 0, &next_handle, 0, nullptr, nullptr);
  // Whatever could be read is shown; the rest stays safe in the file.
  HRESULT result = S_OK;
  if (FAILED(read_result)) {
    KeepFileUnchanged(path, read_result, "could not be read completely");
    result = read_result;
  }
  for (uint32_t i = 0, n = read->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    // Only messages belong here; anything else in the file is passed over.
    if (read->get_at(i, &object) != S_OK || !object || !IsMessage(object.Get())) continue;
    hr = history->insert(object.Get(), 1, nullptr, -1);
    if (FAILED(hr)) {
      if (SUCCEEDED(result)) KeepFileUnchanged(path, hr, "could not be loaded completely");
      return hr;
    }
  }
  return result;
}

HRESULT SaveMessageHistory(IPropertyObjectSet* history, const YString& path) {
  if (history == nullptr) return E_INVALIDARG;
  if (UnreadableFiles().count(path) != 0) {
    WriteStoreLogLine("The message history \"" + path + "\" was not saved: it could not be read in this session.",
                      STG_E_ACCESSDENIED);
    return STG_E_ACCESSDENIED;
  }
  const std::u16string wide_path = FileNameToUtf16(path);
  ComPtr<IStorage> root;
  HRESULT hr = StgCreateDocfile(wide_path.c_str(), kCreateExclusiveReadWrite, 0, &root);
  if (hr != S_OK) {
    hr = FAILED(hr) ? hr : E_UNEXPECTED;
    WriteStoreLogLine("The message history \"" + path + "\" could not be written: " + StoreFailureWords(hr) + ".", hr);
    return hr;
  }
  uint32_t next_handle = kFirstHandle;
  hr = WriteAllConnectedObjectsToStorage(history, root.Get(), 0, 0, next_handle, 0, 0, nullptr, nullptr, 0);
  // Only the commit publishes the new file (renamed over the old one).
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_OVERWRITE);
  if (FAILED(hr)) {
    WriteStoreLogLine("The message history \"" + path + "\" could not be written: " + StoreFailureWords(hr) + ".", hr);
    return hr;
  }
  return S_OK;
}

void ResetHistoryStoreState() { UnreadableFiles().clear(); }
