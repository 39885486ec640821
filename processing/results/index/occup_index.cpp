#include "processing/results/index/occup_index.h"

#include <utility>
#include <vector>

#include "framework/propobj/property_access.h"

namespace {

constexpr int32_t kPropStart = 6;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropReceiver = 53;

struct TMemberStart {
  IPropertyObject* occupation;
  TGPSTimeNS start;
};

std::vector<TMemberStart> StartsOf(const TComPropertyObjectSet& set) {
  std::vector<TMemberStart> starts;
  const uint32_t count = set.count();
  starts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    IPropertyObject* member = set.get_at(i).get();
    starts.push_back({member, IPropertyObject_GetTime(member, kPropStart)});
  }
  return starts;
}

}  // namespace

std::shared_ptr<TOccupIndex> TOccupIndex::Create() { return std::make_shared<TOccupIndex>(); }

std::shared_ptr<TOccupIndex> TOccupIndex::Share() {
  if (std::shared_ptr<TOccupIndex> owned = weak_from_this().lock()) return owned;
  return std::shared_ptr<TOccupIndex>(std::shared_ptr<TOccupIndex>(), this);
}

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

void TOccupIndex::ForgetJob(IPropertyObject* job) {
  std::erase_if(groups_, [job](const auto& group) { return group.first.owner == job; });
  std::erase_if(membership_, [job](const auto& member) { return member.second.owner == job; });
}

void TOccupIndex::Register(IPropertyObject* occupation) {
  if (occupation == nullptr) return;
  const TOccupKey key = KeyOf(occupation);
  // An occupation given to another owner (or relabelled) must not stay
  // behind in the group it was entered in.
  if (const auto member = membership_.find(occupation); member != membership_.end() && !(member->second == key))
    Leave(occupation);
  auto group = groups_.find(key);
  if (group == groups_.end()) group = groups_.emplace(key, TComPropertyObjectSet::NewObj(1, false)).first;
  const TComPropertyObjectSet& set = group->second;
  if (!set) return;

  const TGPSTimeNS start = IPropertyObject_GetTime(occupation, kPropStart);
  if (set.get()->contains(occupation) != S_OK) {
    // A newcomer: the group stands in order, so its place is found by
    // halving, reading a few starts rather than every member's (an import
    // enters thousands of occupations into one group).
    uint32_t low = 0, high = set.count();
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      if (IPropertyObject_GetTime(set.get_at(middle).get(), kPropStart) < start)
        low = middle + 1;
      else
        high = middle;
    }
    Enter(set, occupation, key, low);
    return;
  }
  std::vector<TMemberStart> starts = StartsOf(set);
  for (size_t self = 0; self < starts.size(); ++self) {
    if (starts[self].occupation != occupation) continue;
    const bool after_previous = self == 0 || !(start < starts[self - 1].start);
    const bool before_next = self + 1 == starts.size() || !(starts[self + 1].start < start);
    if (after_previous && before_next) {
      membership_.emplace(occupation, key);
      return;
    }
    // Its start changed: the set holds an object once, so it moves rather
    // than leaving a copy at a place that breaks the time order.
    if (set.erase_ex(occupation, false, nullptr) != S_OK) return;
    starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(self));
    break;
  }
  // Before the first member that does not start earlier, so a newcomer goes
  // before members of the same start.
  size_t at = 0;
  while (at < starts.size() && starts[at].start < start) ++at;
  Enter(set, occupation, key, static_cast<uint32_t>(at));
}

void TOccupIndex::Enter(const TComPropertyObjectSet& set, IPropertyObject* occupation, const TOccupKey& key,
                        uint32_t at) {
  if (FAILED(set.insert_ex(occupation, false, nullptr, static_cast<int32_t>(at)))) {
    membership_.erase(occupation);
    return;
  }
  membership_.insert_or_assign(occupation, key);
}

void TOccupIndex::Leave(IPropertyObject* occupation) {
  const auto member = membership_.find(occupation);
  if (member == membership_.end()) return;
  const TOccupKey key = std::move(member->second);
  membership_.erase(member);
  const auto group = groups_.find(key);
  if (group == groups_.end() || !group->second) return;
  // Every copy goes, so a deleted occupation is never left in a group.
  for (uint32_t left = group->second.count(); left > 0; --left)
    if (group->second.erase_ex(occupation, false, nullptr) != S_OK) break;
}

void TOccupIndex::Unregister(IPropertyObject* occupation) {
  if (occupation == nullptr) return;
  Leave(occupation);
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

void TOccupIndex::RemoveOwner(IPropertyObject* owner) {
  for (auto& [key, set] : groups_)
    if (key.owner == owner && set) set.flush(false, nullptr);
  std::erase_if(membership_, [owner](const auto& member) { return member.second.owner == owner; });
}
