#include "collaboration/users/rights_merge.h"

#include <vector>

#include "collaboration/users/remote_user_ids.h"
#include "framework/values/typed_value.h"
#include "platform/framework/execution_context.h"

namespace {

// The members of the rights class, held, so that they can leave the
// project while they are walked.
std::vector<ComPtr<IPropertyObject>> RightsOf(IPropertyObject* project) {
  std::vector<ComPtr<IPropertyObject>> rights;
  ComPtr<IPropertyObjectSet> set;
  if (project == nullptr || FAILED(project->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &set)) || !set)
    return rights;
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> r;
    if (set->get_at(i, &r) == S_OK && r) rights.push_back(r);
  }
  return rights;
}

}  // namespace

HRESULT MergeRightsOfUsers(IPropertyObject* target, IPropertyObject* source) {
  const auto moving = RightsOf(source);
  if (moving.empty()) return S_OK;
  ComPtr<IPropertyObjectSet> target_rights;
  if (target != nullptr) target->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &target_rights);
  for (const auto& right : moving) {
    right->set_Object(kRemoteFolder, nullptr, 1, nullptr, 0);
    TBinValue<YString> key;
    right->get_Value(kRemoteName, &key, 0);
    ComPtr<IPropertyObject> same;
    if (target_rights) target_rights->find_by_key(key, &same);
    if (same) {
      uint32_t mine = 0, theirs = 0;
      same->get_Value_raw(kRemoteRights, &mine, 0);
      right->get_Value_raw(kRemoteRights, &theirs, 0);
      const uint32_t merged = mine | theirs;
      same->set_Value_raw(kRemoteRights, &merged, sizeof merged, 0, nullptr);
      right->SendEvent(-6, -1, 0, same.Get(), 0);
    } else if (target != nullptr) {
      right->set_Object(kRemoteFolder, target, 1, CurrentContext(), 0);
    }
  }
  return S_OK;
}
