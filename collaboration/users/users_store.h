// The users store "Remote_users.yff": one population of users and groups
// for every shared project of the installation.
#pragma once

#include "platform/framework/ystring.h"
#include "platform/com/com.h"

// The user folder's file when it exists, else the application folder's when
// that exists, else the user folder's. The folder texts are used as given.
YString GetRemoteUsersFilePath();

// Fills both class collections from the store, once per process (S_FALSE
// on every later call).
HRESULT LoadRemoteUsers();
// Writes the users (and the groups reached from them); S_FALSE and nothing
// written when the users collection was never made. A store this process
// could not read whole is never replaced: the answer is the read's failure.
// A failed write leaves the old file as it was and is returned.
HRESULT SaveRemoteUsers();

// For tests: forget that the store was read.
void ResetRemoteUsersLoadFlag();
