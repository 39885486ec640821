#include "processing/results/index/occup_index.h"

#include "framework/propobj/property_access.h"

namespace {

constexpr int32_t kPropStart = 6;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropReceiver = 53;

}  // namespace

TOccupKey TOccupIndex::KeyOf(IPropertyObject* occupation) {
  TOccupKey key;
  key.receiver = GetPropertyString(occupation, kPropReceiver);
  key.source = GetPropertyString(occupation, kPropSource);
  ComPtr<IPropertyObject> owner;
  occupation->get_Object(kPropOwner, &owner, 0);
  key.owner = owner.Get();
  return key;
}

void TOccupIndex::Clear() {
  groups_.clear();
  membership_.clear();
}

void TOccupIndex::Register(IPropertyObject* occupation) {
  if (occupation == nullptr) return;
  const TOccupKey key = KeyOf(occupation);
  auto group = groups_.find(key);
  if (group == groups_.end()) group = groups_.emplace(key, TComPropertyObjectSet::NewObj(1, false)).first;
  TComPropertyObjectSet& set = group->second;
  if (!set) return;
  // Before the first member that does not start earlier, so a newcomer goes
  // before members of the same start.
  const TGPSTimeNS start = IPropertyObject_GetTime(occupation, kPropStart);
  uint32_t at = 0;
  const uint32_t count = set.count();
  while (at < count && IPropertyObject_GetTime(set.get_at(at).get(), kPropStart) < start) ++at;
  if (at < count && set.get_at(at).get() == occupation) return;
  if (FAILED(set.insert_ex(occupation, false, nullptr, static_cast<int32_t>(at)))) return;
  membership_.emplace(occupation, key);
}

IPropertyObjectSet* TOccupIndex::GetGroup(IPropertyObject* occupation) {
  if (occupation == nullptr) return nullptr;
  auto member = membership_.find(occupation);
  if (member == membership_.end()) {
    Register(occupation);
    member = membership_.find(occupation);
    if (member == membership_.end()) return nullptr;
  }
  const auto group = groups_.find(member->second);
  return group == groups_.end() ? nullptr : group->second.get();
}
