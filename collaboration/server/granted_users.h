// Who may use a server job: every remote user a right of the project names,
// directly or as a member of a group the right names. Admission depends
// only on holding such a grant (the rights word has no meaning of its own);
// the check sits here alone so that it can grow.
#pragma once

#include <map>
#include <string>

#include "platform/framework/yqcom.h"

struct TGrantedUser {
  ComPtr<IPropertyObject> user;  // the CRemoteUser
  std::string password;
  int32_t grants = 0;  // how many rights reach him
};

// Keyed by login name (case-sensitive).
using TGrantedUsers = std::map<std::string, TGrantedUser>;

// The project's rights set (property 50, element class CRemoteUsersRights),
// or null.
ComPtr<IPropertyObjectSet> ProjectRights(IPropertyObject* project);
// Every granted user of the rights in `rights` (may be null: nobody).
TGrantedUsers CollectGrantedUsers(IPropertyObjectSet* rights);
