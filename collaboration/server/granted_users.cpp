/*
 * Walks a project's rights and gathers the users they reach into one map by login name. A right's
 * subject is either a group, whose members are granted one by one, or is itself taken as a user.
 * Entries that cannot be read are skipped without stopping the walk.
 */
#include "collaboration/server/granted_users.h"

#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"

namespace {

std::string TextOf(IPropertyObject* object, int32_t id) {
  TBinValue<YString> value;
  if (object == nullptr || FAILED(object->get_Value(id, &value, 0))) return {};
  return value.Get();
}

void Grant(TGrantedUsers& users, IPropertyObject* user) {
  const std::string name = TextOf(user, kRemoteName);
  if (name.empty()) return;
  TGrantedUser& entry = users[name];
  // The first object met under a name supplies user and password; later ones only raise the count,
  // so a user named directly and through one group ends with 2.
  if (entry.grants++ == 0) {
    entry.user = user;
    entry.password = TextOf(user, kRemotePassword);
  }
}

}  // namespace

ComPtr<IPropertyObjectSet> ProjectRights(IPropertyObject* project) {
  ComPtr<IPropertyObjectSet> rights;
  if (project != nullptr) project->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &rights);
  return rights;
}

TGrantedUsers CollectGrantedUsers(IPropertyObjectSet* rights) {
  TGrantedUsers users;
  const uint32_t count = rights != nullptr ? rights->count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> right, subject;
    if (rights->get_at(i, &right) != S_OK || !right) continue;
    if (FAILED(right->get_Object(kRemoteObject, &subject, 0)) || !subject) continue;
    // Any answer but S_OK, an error included, takes the subject as a single user.
    if (subject->is_CLSID(CLSID_RemoteUsersGroup) != S_OK) {
      Grant(users, subject.Get());
      continue;
    }
    ComPtr<IPropertyObjectSet> members;
    if (FAILED(subject->get_Members(kRemoteMembership, nullptr, &members)) || !members) continue;
    for (uint32_t m = 0; m < members->count(); ++m) {
      ComPtr<IPropertyObject> member;
      if (members->get_at(m, &member) == S_OK && member) Grant(users, member.Get());
    }
  }
  return users;
}
