#include "collaboration/users/users_store.h"

#include <map>
#include <vector>

#include "collaboration/users/remote_collections.h"
#include "collaboration/users/remote_user_ids.h"
#include "collaboration/users/store_log.h"
#include "collaboration/users/users_store_lock.h"
#include "collaboration/users/users_store_merge.h"
#include "framework/paths/files_and_folders.h"
#include "framework/values/typed_value.h"
#include "platform/com/memory.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/map_factory.h"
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
// How often the store's path is looked up again under its lock before the
// last one found is used: another session may make the user folder's file
// while this one waits for the application folder's lock.
constexpr int kPathTries = 3;

// Touched only on the user-interface thread.
bool g_loaded = false;

// A write of this thread is under way: its wait for the lock may run the
// caller's loop.
thread_local bool t_writing = false;

// The users and groups of this process as it last read or wrote the store:
// what differs from them now is this session's own change. The objects are
// held, so that no new user or group takes the address of one that went.
struct TSessionRead {
  TSessionUsers users;
  std::vector<ComPtr<IPropertyObject>> held;
};

TSessionRead& LastRead() {
  // Never destroyed, as the collections whose members it holds.
  static auto* read = new TSessionRead;
  return *read;
}

// Failures travel as thrown HRESULTs inside one operation only.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw hr;
}

bool IsMissingFile(HRESULT hr) { return hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND; }

std::string Text(IPropertyObject* object, int32_t id) {
  TBinValue<YString> value;
  object->get_Value(id, &value, 0);
  return value.Get();
}

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> members;
  for (uint32_t i = 0; set != nullptr && i < set->count(); ++i) {
    ComPtr<IPropertyObject> member;
    if (set->get_at(i, &member) == S_OK && member) members.push_back(member);
  }
  return members;
}

std::vector<ComPtr<IPropertyObject>> GroupsOf(IPropertyObject* user) {
  ComPtr<IPropertyObjectSet> groups;
  if (FAILED(user->get_Members(kRemoteMembership, nullptr, &groups))) return {};
  return MembersOf(groups.Get());
}

// An object's id in a snapshot: the framework's object itself, whichever of
// its faces a set hands out.
uintptr_t IdOf(IPropertyObject* object) {
  TMapPropertyObjectImp* map = object->GetMapObject();
  return map != nullptr ? reinterpret_cast<uintptr_t>(map) : reinterpret_cast<uintptr_t>(object);
}

TUserValues UserValuesOf(IPropertyObject* user) {
  return {Text(user, kRemoteName), Text(user, kRemotePassword), Text(user, kRemoteFullName),
          Text(user, kRemoteDescription)};
}

TGroupValues GroupValuesOf(IPropertyObject* group) { return {Text(group, kRemoteName), Text(group, kRemoteDescription)}; }

// The collections as they are now, their objects held in `held`.
TSessionUsers SnapshotOfCollections(std::vector<ComPtr<IPropertyObject>>* held) {
  TSessionUsers now;
  for (const ComPtr<IPropertyObject>& group : MembersOf(RemoteGroupsCollection().set.Get())) {
    now.groups.push_back({IdOf(group.Get()), GroupValuesOf(group.Get())});
    held->push_back(group);
  }
  for (const ComPtr<IPropertyObject>& user : MembersOf(RemoteUsersCollection().set.Get())) {
    TSessionUser one{IdOf(user.Get()), UserValuesOf(user.Get()), {}};
    for (const ComPtr<IPropertyObject>& group : GroupsOf(user.Get())) one.groups.push_back(IdOf(group.Get()));
    now.users.push_back(std::move(one));
    held->push_back(user);
  }
  return now;
}

void RememberCollections() {
  TSessionRead& read = LastRead();
  std::vector<ComPtr<IPropertyObject>> held;
  read.users = SnapshotOfCollections(&held);
  read.held = std::move(held);
}

bool InCollection(const TRemoteCollection& collection, IPropertyObject* object) {
  return collection.set && collection.set->contains(object) == S_OK;
}

// Objects read or made only to be written: their memberships hold them in
// a ring, which destroying them breaks. An object the reader bound to a
// member of a collection (one stored by name) is the session's and stays.
void DestroyAll(const std::vector<ComPtr<IPropertyObject>>& objects) {
  for (const ComPtr<IPropertyObject>& object : objects)
    if (!InCollection(RemoteUsersCollection(), object.Get()) && !InCollection(RemoteGroupsCollection(), object.Get()))
      object->DestroyObject(0, nullptr);
}

// The store at `path`, held open for its read.
HRESULT OpenStore(const YString& path, IStorage** root) {
  const std::u16string wide_path = FileNameToUtf16(path);
  return StgOpenStorage(wide_path.c_str(), nullptr, kOpenExclusiveReadWrite, nullptr, 0, root);
}

// Every object of the store, in stored order; the read's failure (the rest
// of the objects stays in the file) is the answer.
HRESULT ReadStoreObjects(IStorage* root, std::vector<ComPtr<IPropertyObject>>* objects) {
  ComPtr<IPropertyObjectSet> read;
  Check(KVCoCreatePropertyObjectSet(nullptr, &read));
  uint32_t next_handle = kFirstHandle;
  const HRESULT result = ReadObjectsFromStorage(read.Get(), nullptr, root, 0, &next_handle, 0, nullptr, nullptr);
  *objects = MembersOf(read.Get());
  return result;
}

bool IsOfClass(IPropertyObject* object, REFCLSID clsid) {
  IPropertyObjectFactory* factory = object->GetMapFactory();
  return factory != nullptr && factory->GetClassId() == clsid;
}

// What the file at `path` holds now, as values; nothing for a store that is
// not there. A store that cannot be read whole is an error: it must not be
// written over with what could be read of it.
HRESULT ReadStoreContent(const YString& path, TStoreContent* content) {
  *content = {};
  ComPtr<IStorage> root;
  const HRESULT opened = OpenStore(path, &root);
  if (IsMissingFile(opened)) return S_OK;
  if (opened != S_OK) return FAILED(opened) ? opened : E_UNEXPECTED;
  std::vector<ComPtr<IPropertyObject>> objects;
  const HRESULT read = ReadStoreObjects(root.Get(), &objects);
  if (SUCCEEDED(read)) {
    for (const ComPtr<IPropertyObject>& object : objects) {
      if (IsOfClass(object.Get(), CLSID_RemoteUsersGroup)) {
        content->groups.push_back(GroupValuesOf(object.Get()));
      } else if (IsOfClass(object.Get(), CLSID_RemoteUser)) {
        TStoreUser user{UserValuesOf(object.Get()), {}};
        for (const ComPtr<IPropertyObject>& group : GroupsOf(object.Get()))
          user.groups.push_back(Text(group.Get(), kRemoteName));
        content->users.push_back(std::move(user));
      }
    }
  }
  DestroyAll(objects);
  return read;
}

void SetText(IPropertyObject* object, int32_t id, const std::string& text) {
  Check(object->set_Value(id, TBinValue<YString>(text), 0, 0, nullptr));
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

// Writes `content` as the store at `path`: its users (and the groups they
// belong to, as the store always held them) as objects of their own,
// made for this write alone.
HRESULT WriteStoreContent(const YString& path, const TStoreContent& content) {
  IPropertyObjectFactory* user_factory = RemoteUsersCollection().factory.Get();
  IPropertyObjectFactory* group_factory = RemoteGroupsCollection().factory.Get();
  if (user_factory == nullptr || group_factory == nullptr) return E_UNEXPECTED;
  std::vector<ComPtr<IPropertyObject>> made;
  try {
    std::map<std::string, ComPtr<IPropertyObject>> groups;
    for (const TGroupValues& values : content.groups) {
      ComPtr<IPropertyObject> group;
      Check(KVCreatePropertyObject(group_factory, nullptr, &group));
      made.push_back(group);
      SetText(group.Get(), kRemoteName, values.name);
      SetText(group.Get(), kRemoteDescription, values.description);
      groups.emplace(values.name, group);
    }
    ComPtr<IPropertyObjectSet> users;
    Check(KVCoCreatePropertyObjectSet(nullptr, &users));
    for (const TStoreUser& stored : content.users) {
      ComPtr<IPropertyObject> user;
      Check(KVCreatePropertyObject(user_factory, nullptr, &user));
      made.push_back(user);
      SetText(user.Get(), kRemoteName, stored.values.name);
      SetText(user.Get(), kRemoteDescription, stored.values.description);
      SetText(user.Get(), kRemotePassword, stored.values.password);
      SetText(user.Get(), kRemoteFullName, stored.values.full_name);
      ComPtr<IPropertyObjectSet> memberships;
      Check(user->get_Members(kRemoteMembership, nullptr, &memberships));
      for (const std::string& name : stored.groups)
        if (const auto group = groups.find(name); group != groups.end())
          Check(memberships->insert(group->second.Get(), 0, nullptr, -1));
      Check(users->insert(user.Get(), 0, nullptr, -1));
    }
    const HRESULT hr = SaveTo(path, users.Get());
    DestroyAll(made);
    return hr;
  } catch (HRESULT hr) {
    DestroyAll(made);
    WriteStoreLogLine("The users store \"" + path + "\" could not be written: " + StoreFailureWords(hr) + ".", hr);
    return hr;
  }
}

// Sorts what the reader delivered into the two collections; other classes
// have no place in this store and are passed over.
void InsertReadObjects(const std::vector<ComPtr<IPropertyObject>>& read, IPropertyObjectSet* groups,
                       IPropertyObjectSet* users) {
  for (const ComPtr<IPropertyObject>& object : read) {
    if (IsOfClass(object.Get(), CLSID_RemoteUsersGroup))
      Check(groups->insert(object.Get(), 1, nullptr, -1));
    else if (IsOfClass(object.Get(), CLSID_RemoteUser))
      Check(users->insert(object.Get(), 1, nullptr, -1));
  }
}

void LogUnread(const YString& path, HRESULT why, const char* what) {
  WriteStoreLogLine("The users store \"" + path + "\" " + what + ": " + StoreFailureWords(why) +
                        "; it is not written while it cannot be read whole.",
                    why);
}

// The store's path, its lock held: the path is looked up again once the
// lock is held, since the session that held it may have made the user
// folder's file meanwhile. While another process holds the lock, the log
// says so once, as soon as it is found held: what the session waits to do
// with the store (`what`: "reads", "writes").
HRESULT LockStore(TUsersStoreLock* lock, YString* path, std::string* why, const char* what,
                  const std::function<bool(int ms)>& pause = {}) {
  bool said = false;
  TUsersStoreLock::TWait wait;
  wait.pause = pause;
  wait.began = [&](const std::string& lock_path) {
    if (said) return;
    said = true;
    WriteStoreLogLine("The users store \"" + *path + "\" is locked by another process (\"" + lock_path +
                          "\"): this session waits up to " + std::to_string(TUsersStoreLock::kWaitSeconds) +
                          " s for it before it " + what + " the store.",
                      S_OK, kLogWarning);
  };
  for (int tries = 0; tries < kPathTries; ++tries) {
    *path = GetRemoteUsersFilePath();
    const HRESULT hr = lock->Take(*path, why, wait);
    if (FAILED(hr) || GetRemoteUsersFilePath() == *path) return hr;
  }
  return S_OK;
}

HRESULT LoadFrom() {
  ComPtr<IPropertyObjectSet> groups, users;
  Check(GetRemoteGroups(&groups));
  Check(GetRemoteUsers(&users));

  // A lock that cannot be had (a user folder that is missing or read-only,
  // another process holding it past the wait) leaves the store to be read
  // all the same: only writes need it.
  TUsersStoreLock lock;
  YString path;
  std::string why;
  if (const HRESULT locked = LockStore(&lock, &path, &why, "reads"); FAILED(locked)) {
    lock.Release();
    if (locked == STG_E_LOCKVIOLATION)
      WriteStoreLogLine("The users store \"" + path + "\" is read without its lock \"" + lock.Path() + "\": " + why +
                            ".",
                        S_OK, kLogWarning);
  }
  ComPtr<IStorage> root;
  const HRESULT opened = OpenStore(path, &root);
  if (opened != S_OK) {
    // A missing store is the normal start of an installation; anything
    // else (held by another process, damaged) leaves the collections empty
    // and the file as it is.
    if (!IsMissingFile(opened)) LogUnread(path, opened, "could not be opened");
    RememberCollections();
    return S_OK;
  }
  std::vector<ComPtr<IPropertyObject>> read;
  try {
    const HRESULT read_result = ReadStoreObjects(root.Get(), &read);
    // Whatever could be read is used; the rest stays safe in the file.
    if (FAILED(read_result)) LogUnread(path, read_result, "could not be read completely");
    InsertReadObjects(read, groups.Get(), users.Get());
  } catch (HRESULT hr) {
    LogUnread(path, hr, "could not be loaded completely");
    throw;
  }
  RememberCollections();
  return S_OK;
}

void LogNotes(const YString& path, const std::vector<TMergeNote>& notes) {
  for (const TMergeNote& note : notes) {
    const std::string who = std::string(note.group ? "the group " : "the user ") + note.name;
    if (note.kind == TMergeNote::Kind::kGone) {
      WriteStoreLogLine("The users store \"" + path + "\" no longer holds " + who +
                            " (another session removed or renamed him): what this session changed of him is not kept.",
                        KV_E_USER_NOT_IN_STORE);
    } else if (note.property == "added") {
      WriteStoreLogLine("The users store \"" + path + "\": another session added " + who +
                            " too; this session's is written over it.",
                        S_OK, kLogWarning);
    } else {
      WriteStoreLogLine("The users store \"" + path + "\": another session changed the " + note.property + " of " +
                            who + " too; this session's is written over it.",
                        S_OK, kLogWarning);
    }
  }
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
    return LoadFrom();
  } catch (HRESULT hr) {
    // The next collection request loads again; until then what the
    // collections hold is no full copy of the store.
    g_loaded = false;
    return hr;
  }
}

HRESULT SaveRemoteUsers(const std::function<bool(int ms)>& pause) {
  if (!RemoteUsersCollection().set) return S_FALSE;
  // The loop the wait below runs never starts a second write: the one
  // under way reads the collections once it holds the lock.
  if (t_writing) return S_FALSE;
  struct TWriting {
    TWriting() { t_writing = true; }
    ~TWriting() { t_writing = false; }
  } writing;
  TUsersStoreLock lock;
  YString path;
  std::string why;
  if (const HRESULT hr = LockStore(&lock, &path, &why, "writes", pause); FAILED(hr)) {
    WriteStoreLogLine("The users store \"" + path + "\" was not written: its lock \"" + lock.Path() +
                          "\" could not be taken: " + why + ".",
                      hr);
    return hr;
  }
  // Another session on the same user folder may have written the store
  // since this one read it: its changes stay, this session's go onto them.
  TStoreContent stored;
  if (const HRESULT hr = ReadStoreContent(path, &stored); FAILED(hr)) {
    WriteStoreLogLine("The users store \"" + path + "\" was not written: it could not be read whole first: " +
                          StoreFailureWords(hr) + ".",
                      hr);
    return hr;
  }
  std::vector<ComPtr<IPropertyObject>> held;
  TSessionUsers now = SnapshotOfCollections(&held);
  std::vector<TMergeNote> notes;
  const TStoreContent merged = MergeSessionChanges(LastRead().users, now, std::move(stored), &notes);
  if (const HRESULT hr = WriteStoreContent(path, merged); FAILED(hr)) return hr;
  LastRead().users = std::move(now);
  LastRead().held = std::move(held);
  LogNotes(path, notes);
  for (const TMergeNote& note : notes)
    if (note.kind == TMergeNote::Kind::kGone) return KV_E_USER_NOT_IN_STORE;
  return S_OK;
}

void ResetRemoteUsersLoadFlag() { g_loaded = false; }
