// Making a new remote user or group through its properties dialog, and the
// few facts about users, groups and rights that the dialog and the tree
// read. The classes are reached by class id only.
#pragma once

#include <vector>

#include "platform/framework/wrappers.h"

// A new user, made a member of `group` when one is given, shown in its
// properties dialog; OK stores it, Cancel destroys it. The last result.
HRESULT AddRemoteUser(IUnknown* environment, IPropertyObject* group);
// A new group in its properties dialog; OK stores it; Cancel takes it out
// of every user's groups and answers S_FALSE.
HRESULT AddRemoteGroup(IUnknown* environment);

namespace kvusers {

bool IsUser(IPropertyObject* object);
bool IsGroup(IPropertyObject* object);
YString NameOf(IPropertyObject* object);
// The user's groups or the group's users.
TComPropertyObjectSet MembersOf(IPropertyObject* object);
// The members of a set now, held: safe to walk while the set changes.
std::vector<ComPtr<IPropertyObject>> Snapshot(IPropertyObjectSet* set);
// A new empty temporary set.
TComPropertyObjectSet NewTempSet();
// The same COM object (compared through IPropertyObject).
bool SameObject(IUnknown* left, IPropertyObject* right);

}  // namespace kvusers
