// The users store "Remote_users.yff": one population of users and groups
// for every shared project of the installation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/ystring.h"
#include "platform/com/com.h"

// The user folder's file when it exists, else the application folder's when
// that exists, else the user folder's. The folder texts are used as given.
YString GetRemoteUsersFilePath();

// Fills both class collections from the store, once per process (S_FALSE
// on every later call). The store is read under its lock
// (users_store_lock.h); while another process holds it, the log says so at
// once and how long the read waits for it (a start), and once that time
// passed the store is read without it. Changes that stopped sessions kept
// beside the store (kept_user_changes.h) are applied first, each where the
// store's entry is still as that session found it (the log names those it
// could not apply): under the lock the store is written with them and
// their files go; without it they hold in the collections, and the next
// write of the store takes them (and only then removes their files).
HRESULT LoadRemoteUsers();
// Writes the users (and the groups reached from them); S_FALSE and nothing
// written when the users collection was never made. Another session on the
// same user folder may have written the store since this one read it: under
// the store's lock the store is read again, and only what this process
// changed since its last read or write (users and groups added or removed,
// their properties, their memberships) goes onto what it holds now
// (users_store_merge.h). A store that cannot be read whole then is never
// replaced: the answer is the read's failure. A failed write leaves the old
// file as it was and is returned. KV_E_USER_NOT_IN_STORE when the store was
// written but a change to a user it no longer holds was not (the log names
// him).
//
// While another process holds the store's lock, the log says so at once and
// how long the write waits for it; `pause` lets the time between tries
// pass (a host runs its loop there, so that its server serves meanwhile;
// false gives the wait up, E_ABORT), else the thread sleeps. Whatever that
// loop runs never starts a second write meanwhile: a write asked for while
// one waits answers S_FALSE at once, and the write that waits takes the
// change with it (it reads the collections once it holds the lock).
HRESULT SaveRemoteUsers(const std::function<bool(int ms)>& pause = {});

// A host's end: this session's changes since its last read or write of the
// store are written as SaveRemoteUsers writes them (`pause` as there: a host
// that stops allows only part of what is left of its grace). Where the store
// cannot take them (its lock stayed held, the write failed), they are kept
// in a file beside the store instead (KV_S_USERS_KEPT), which the next start
// applies; where that cannot be written either, the answer is the store's
// failure, and each change that is lost is named. What the host should say
// goes into `words`, one line each, and into the log. S_FALSE when there was
// nothing to write. Once the changes are written or kept, a later save that
// finds nothing new (the module's unload) returns at once, so that it never
// waits for a lock another process holds.
HRESULT SaveOrKeepRemoteUsers(const std::function<bool(int ms)>& pause, std::vector<std::string>* words);

// For tests: forget that the store was read.
void ResetRemoteUsersLoadFlag();
