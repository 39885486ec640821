#include "collaboration/users/users_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "collaboration/users/kept_user_changes.h"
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

// The changes kept in one file beside the store by a session that was
// stopped.
struct TKeptFile {
  std::string path;
  std::vector<TKeptChange> changes;
};

// Kept changes this process holds in its collections but could not yet
// write (its start found the store's lock held): each write of the store
// takes them first, and their files go once it has. Touched only on the
// user-interface thread, as the collections.
std::vector<TKeptFile>& PendingKept() {
  static auto* pending = new std::vector<TKeptFile>;
  return *pending;
}

// The host's end wrote or kept this session's changes: a later save that
// finds nothing new to write (the module's unload) returns at once.
bool g_settled = false;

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

// The kept files beside the store at `path` that can be read; those that
// cannot are named in the log and left as they are.
std::vector<TKeptFile> ReadKeptFiles(const YString& path) {
  std::vector<TKeptFile> files;
  for (const std::string& kept : KeptChangesPathsBeside(path)) {
    TKeptFile file{kept, {}};
    std::string why;
    if (const HRESULT hr = ReadKeptChanges(kept, &file.changes, &why); FAILED(hr)) {
      WriteStoreLogLine("The changes kept in \"" + kept + "\" beside the users store \"" + path +
                            "\" could not be read: " + why + "; the file is left as it is.",
                        hr);
      continue;
    }
    files.push_back(std::move(file));
  }
  return files;
}

// What became of each change of the kept files (`outcomes` in their order)
// in the log: those applied, and those another session's change of the
// same entry kept out.
void LogKeptOutcomes(const YString& path, const std::vector<TKeptFile>& files,
                     const std::vector<TKeptOutcome>& outcomes, bool in_memory) {
  size_t next = 0;
  for (const TKeptFile& file : files) {
    std::string applied;
    for (const TKeptChange& change : file.changes) {
      const TKeptOutcome outcome = outcomes[next++];
      if (outcome == TKeptOutcome::kApplied) {
        applied += (applied.empty() ? "" : ", ") + KeptChangeWords(change);
      } else if (outcome == TKeptOutcome::kNotAsItWas) {
        const std::string& name = (change.was ? change.was : change.now)->values.name;
        WriteStoreLogLine("The users store \"" + path + "\" did not take " + KeptChangeWords(change) +
                              ", kept in \"" + file.path + "\": another session changed the " +
                              (change.group ? "group " : "user ") + name +
                              " since that session read the store; the store keeps what it holds.",
                          KV_E_USER_NOT_IN_STORE);
      }
    }
    if (applied.empty()) continue;
    if (in_memory)
      WriteStoreLogLine("The changes a stopped session kept in \"" + file.path + "\" hold in this session (" + applied +
                            "); the users store \"" + path + "\" takes them at its next write.",
                        S_OK, kLogWarning);
    else
      WriteStoreLogLine("The users store \"" + path + "\" took the changes a stopped session kept in \"" + file.path +
                            "\": " + applied + ".",
                        S_OK, kLogInfo);
  }
}

void RemoveKeptFiles(const std::vector<TKeptFile>& files) {
  for (const TKeptFile& file : files) std::remove(file.path.c_str());
}

// Applies every kept change to `content`, in order; their outcomes.
std::vector<TKeptOutcome> ApplyKeptFiles(const std::vector<TKeptFile>& files, TStoreContent* content) {
  std::vector<TKeptOutcome> outcomes;
  for (const TKeptFile& file : files)
    for (const TKeptChange& change : file.changes) outcomes.push_back(ApplyKeptChange(change, content));
  return outcomes;
}

IPropertyObject* MemberNamed(const TRemoteCollection& collection, const std::string& name) {
  for (const ComPtr<IPropertyObject>& member : MembersOf(collection.set.Get()))
    if (Text(member.Get(), kRemoteName) == name) return member.Get();
  return nullptr;
}

std::optional<TStoreUser> EntryInCollection(bool group, const std::string& name) {
  IPropertyObject* object = MemberNamed(group ? RemoteGroupsCollection() : RemoteUsersCollection(), name);
  if (object == nullptr) return std::nullopt;
  TStoreUser entry;
  if (group) {
    entry.values.name = Text(object, kRemoteName);
    entry.values.description = Text(object, kRemoteDescription);
    return entry;
  }
  entry.values = UserValuesOf(object);
  for (const ComPtr<IPropertyObject>& member : GroupsOf(object)) entry.groups.push_back(Text(member.Get(), kRemoteName));
  return entry;
}

// The user's groups made those named (a group the collection does not
// hold is passed over).
void SetGroups(IPropertyObject* user, const std::vector<std::string>& names) {
  ComPtr<IPropertyObjectSet> memberships;
  Check(user->get_Members(kRemoteMembership, nullptr, &memberships));
  for (const ComPtr<IPropertyObject>& group : MembersOf(memberships.Get()))
    if (std::find(names.begin(), names.end(), Text(group.Get(), kRemoteName)) == names.end())
      Check(memberships->erase(group.Get(), 1, nullptr));
  for (const std::string& name : names)
    if (IPropertyObject* group = MemberNamed(RemoteGroupsCollection(), name);
        group != nullptr && memberships->contains(group) != S_OK)
      Check(memberships->insert(group, 1, nullptr, -1));
}

// A kept change made in the collections, where a start could not write
// the store with it: as the users dialog would make it.
TKeptOutcome ApplyToCollections(const TKeptChange& change) {
  const std::string& old_name = (change.was ? change.was : change.now)->values.name;
  const std::string& new_name = change.now ? change.now->values.name : old_name;
  const TKeptOutcome outcome =
      JudgeKeptChange(change, EntryInCollection(change.group, old_name), EntryInCollection(change.group, new_name));
  if (outcome != TKeptOutcome::kApplied) return outcome;
  const TRemoteCollection& collection = change.group ? RemoteGroupsCollection() : RemoteUsersCollection();
  ComPtr<IPropertyObject> object(MemberNamed(collection, old_name));
  if (!change.now) {
    if (!change.group) SetGroups(object.Get(), {});
    Check(collection.set->erase(object.Get(), 1, nullptr));
    return outcome;
  }
  const bool made = !object;
  if (made) Check(KVCreatePropertyObject(collection.factory.Get(), nullptr, &object));
  // Told, as the dialog tells it: the keyed set follows a new name.
  auto set = [&](int32_t id, const std::string& text) {
    Check(object->set_Value(id, TBinValue<YString>(text), 0, 1, nullptr));
  };
  set(kRemoteName, change.now->values.name);
  set(kRemoteDescription, change.now->values.description);
  if (!change.group) {
    set(kRemotePassword, change.now->values.password);
    set(kRemoteFullName, change.now->values.full_name);
    SetGroups(object.Get(), change.now->groups);
  }
  if (made) Check(collection.set->insert(object.Get(), 1, nullptr, -1));
  return outcome;
}

// At a start: the kept changes beside the store at `path`. With the lock
// held, the store is written with them and their files go; otherwise they
// wait in PendingKept, to be made in the collections once these are read.
void TakeKeptChanges(const YString& path, bool locked) {
  std::vector<TKeptFile> files = ReadKeptFiles(path);
  if (files.empty()) return;
  if (locked) {
    TStoreContent content;
    HRESULT hr = ReadStoreContent(path, &content);
    if (SUCCEEDED(hr)) {
      const std::vector<TKeptOutcome> outcomes = ApplyKeptFiles(files, &content);
      hr = WriteStoreContent(path, content);
      if (SUCCEEDED(hr)) {
        LogKeptOutcomes(path, files, outcomes, false);
        RemoveKeptFiles(files);
        return;
      }
    }
    WriteStoreLogLine("The users store \"" + path + "\" could not take the changes stopped sessions kept beside it: " +
                          StoreFailureWords(hr) + "; they hold in this session, and its next write of the store "
                          "writes them.",
                      hr, kLogWarning);
  }
  PendingKept() = std::move(files);
}

// The pending kept changes made in the collections just read.
void ApplyPendingToCollections(const YString& path) {
  std::vector<TKeptOutcome> outcomes;
  for (const TKeptFile& file : PendingKept())
    for (const TKeptChange& change : file.changes) {
      try {
        outcomes.push_back(ApplyToCollections(change));
      } catch (HRESULT hr) {
        WriteStoreLogLine(KeptChangeWords(change) + ", kept in \"" + file.path +
                              "\", could not be made in this session: " + StoreFailureWords(hr) +
                              "; the users store takes it at its next write.",
                          hr);
        outcomes.push_back(TKeptOutcome::kThere);
      }
    }
  LogKeptOutcomes(path, PendingKept(), outcomes, true);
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
  const HRESULT locked = LockStore(&lock, &path, &why, "reads");
  if (FAILED(locked)) {
    lock.Release();
    if (locked == STG_E_LOCKVIOLATION)
      WriteStoreLogLine("The users store \"" + path + "\" is read without its lock \"" + lock.Path() + "\": " + why +
                            ".",
                        S_OK, kLogWarning);
  }
  // Before anyone is served: a new password or a removal a stopped session
  // kept must not let the old one in.
  TakeKeptChanges(path, SUCCEEDED(locked));
  ComPtr<IStorage> root;
  const HRESULT opened = OpenStore(path, &root);
  if (opened != S_OK) {
    // A missing store is the normal start of an installation; anything
    // else (held by another process, damaged) leaves the collections empty
    // and the file as it is.
    if (!IsMissingFile(opened)) LogUnread(path, opened, "could not be opened");
    ApplyPendingToCollections(path);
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
  ApplyPendingToCollections(path);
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

namespace {

bool ChangedSinceLastRead() {
  std::vector<ComPtr<IPropertyObject>> held;
  return !SessionChangesOf(LastRead().users, SnapshotOfCollections(&held)).empty();
}

}  // namespace

HRESULT SaveRemoteUsers(const std::function<bool(int ms)>& pause) {
  if (!RemoteUsersCollection().set) return S_FALSE;
  // The loop the wait below runs never starts a second write: the one
  // under way reads the collections once it holds the lock.
  if (t_writing) return S_FALSE;
  if (g_settled && !ChangedSinceLastRead()) return S_OK;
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
  // Changes stopped sessions kept, which this session's start could not
  // write: before its own, where the entries are still as they were.
  const std::vector<TKeptOutcome> kept = ApplyKeptFiles(PendingKept(), &stored);
  std::vector<ComPtr<IPropertyObject>> held;
  TSessionUsers now = SnapshotOfCollections(&held);
  std::vector<TMergeNote> notes;
  const TStoreContent merged = MergeSessionChanges(LastRead().users, now, std::move(stored), &notes);
  if (const HRESULT hr = WriteStoreContent(path, merged); FAILED(hr)) return hr;
  LastRead().users = std::move(now);
  LastRead().held = std::move(held);
  if (!PendingKept().empty()) {
    LogKeptOutcomes(path, PendingKept(), kept, false);
    RemoveKeptFiles(PendingKept());
    PendingKept().clear();
  }
  LogNotes(path, notes);
  for (const TMergeNote& note : notes)
    if (note.kind == TMergeNote::Kind::kGone) return KV_E_USER_NOT_IN_STORE;
  return S_OK;
}

HRESULT SaveOrKeepRemoteUsers(const std::function<bool(int ms)>& pause, std::vector<std::string>* words) {
  if (!RemoteUsersCollection().set || t_writing) return S_FALSE;
  std::vector<ComPtr<IPropertyObject>> held;
  TSessionUsers now = SnapshotOfCollections(&held);
  const std::vector<TKeptChange> changes = SessionChangesOf(LastRead().users, now);
  // Kept changes still pending stay in their files for the next start.
  if (changes.empty()) return S_FALSE;
  const HRESULT hr = SaveRemoteUsers(pause);
  if (SUCCEEDED(hr) || hr == KV_E_USER_NOT_IN_STORE) {
    g_settled = true;
    return hr;
  }
  const YString path = GetRemoteUsersFilePath();
  const std::string store = "the users store \"" + path + "\" was not written: " +
                            (hr == E_ABORT || hr == STG_E_LOCKVIOLATION
                                 ? "its lock \"" + GetUsersStoreLockPath(path) + "\" is held by another process"
                                 : StoreFailureWords(hr));
  std::string what;
  for (const TKeptChange& change : changes) what += (what.empty() ? "" : ", ") + KeptChangeWords(change);
  const std::string kept = NewKeptChangesPath(path);
  std::string why;
  const HRESULT written = WriteKeptChanges(kept, changes, &why);
  std::vector<std::string> said;
  if (SUCCEEDED(written)) {
    said.push_back(store + "; this session's changes of its users (" + what + ") are kept in \"" + kept +
                   "\" beside it, and the next start on this user folder writes them into the store");
  } else {
    said.push_back(store + ", and this session's changes of its users could not be kept beside it in \"" + kept +
                   "\": " + why);
    for (const TKeptChange& change : changes)
      for (const std::string& line : LostChangeWords(change, path)) said.push_back(line);
  }
  for (std::string& line : said) {
    std::string logged = line;
    logged[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(logged[0])));
    WriteStoreLogLine(logged + ".", SUCCEEDED(written) ? S_OK : hr, SUCCEEDED(written) ? kLogWarning : kLogError);
    words->push_back(std::move(line));
  }
  // Kept, or named lost: what the session holds now is dealt with, and the
  // module's unload has nothing left to wait for.
  LastRead().users = std::move(now);
  LastRead().held = std::move(held);
  g_settled = true;
  return SUCCEEDED(written) ? KV_S_USERS_KEPT : hr;
}

void ResetRemoteUsersLoadFlag() { g_loaded = false; }
