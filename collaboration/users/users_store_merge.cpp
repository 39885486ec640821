#include "collaboration/users/users_store_merge.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

template <class T>
const T* ById(const std::vector<T>& all, uintptr_t id) {
  for (const T& one : all)
    if (one.id == id) return &one;
  return nullptr;
}

std::optional<size_t> UserNamed(const TStoreContent& disk, const std::vector<bool>& dropped, const std::string& name) {
  for (size_t i = 0; i < disk.users.size(); ++i)
    if (!dropped[i] && disk.users[i].values.name == name) return i;
  return std::nullopt;
}

TGroupValues* GroupNamed(TStoreContent& disk, const std::string& name) {
  for (TGroupValues& group : disk.groups)
    if (group.name == name) return &group;
  return nullptr;
}

void Leave(std::vector<std::string>& groups, const std::string& name) {
  groups.erase(std::remove(groups.begin(), groups.end(), name), groups.end());
}

void Join(std::vector<std::string>& groups, const std::string& name) {
  if (std::find(groups.begin(), groups.end(), name) == groups.end()) groups.push_back(name);
}

void RemoveGroup(TStoreContent& disk, const std::string& name) {
  std::erase_if(disk.groups, [&](const TGroupValues& group) { return group.name == name; });
  for (TStoreUser& user : disk.users) Leave(user.groups, name);
}

// The group's members follow it to its new name; a group of that name the
// store holds already (another session made it) takes them in.
void RenameGroup(TStoreContent& disk, const std::string& from, const std::string& to) {
  TGroupValues* group = GroupNamed(disk, from);
  if (group == nullptr) return;
  if (GroupNamed(disk, to) != nullptr)
    std::erase_if(disk.groups, [&](const TGroupValues& g) { return g.name == from; });
  else
    group->name = to;
  for (TStoreUser& user : disk.users) {
    const auto at = std::find(user.groups.begin(), user.groups.end(), from);
    if (at == user.groups.end()) continue;
    if (std::find(user.groups.begin(), user.groups.end(), to) != user.groups.end())
      user.groups.erase(at);
    else
      *at = to;
  }
}

// A membership this session gave names a group the store may not hold
// (a group is stored only while it has members).
void EnsureGroup(TStoreContent& disk, const TGroupValues& values) {
  if (GroupNamed(disk, values.name) == nullptr) disk.groups.push_back(values);
}

struct Property {
  std::string TUserValues::*member;
  const char* words;
};
constexpr Property kUserProperties[] = {{&TUserValues::name, "name"},
                                        {&TUserValues::password, "password"},
                                        {&TUserValues::full_name, "full name"},
                                        {&TUserValues::description, "description"}};

class Merge {
 public:
  Merge(const TSessionUsers& read, const TSessionUsers& now, TStoreContent disk, std::vector<TMergeNote>* notes)
      : read_(read), now_(now), disk_(std::move(disk)), dropped_(disk_.users.size(), false), notes_(notes) {}

  TStoreContent Run() {
    MergeGroups();
    // Each user the session read is found under the name he had then,
    // before any rename moves a name.
    std::map<uintptr_t, std::optional<size_t>> found;
    for (const TSessionUser& was : read_.users) found[was.id] = UserNamed(disk_, dropped_, was.values.name);
    for (const TSessionUser& was : read_.users)
      if (ById(now_.users, was.id) == nullptr && found[was.id]) dropped_[*found[was.id]] = true;
    for (const TSessionUser& was : read_.users)
      if (const TSessionUser* is = ById(now_.users, was.id)) MergeUser(was, *is, found[was.id]);
    for (const TSessionUser& is : now_.users)
      if (ById(read_.users, is.id) == nullptr) AddUser(is);
    TStoreContent merged;
    merged.groups = std::move(disk_.groups);
    for (size_t i = 0; i < disk_.users.size(); ++i)
      if (!dropped_[i]) merged.users.push_back(std::move(disk_.users[i]));
    return merged;
  }

 private:
  void Note(TMergeNote::Kind kind, bool group, const std::string& name, const std::string& property) {
    if (notes_ != nullptr) notes_->push_back({kind, group, name, property});
  }

  // Removed, renamed and described groups; a group's members are the
  // users' business (their memberships).
  void MergeGroups() {
    for (const TSessionGroup& was : read_.groups)
      if (ById(now_.groups, was.id) == nullptr) RemoveGroup(disk_, was.values.name);
    for (const TSessionGroup& was : read_.groups) {
      const TSessionGroup* is = ById(now_.groups, was.id);
      if (is == nullptr) continue;
      if (is->values.name != was.values.name) RenameGroup(disk_, was.values.name, is->values.name);
      if (is->values.description == was.values.description) continue;
      TGroupValues* stored = GroupNamed(disk_, is->values.name);
      if (stored == nullptr) continue;  // kept where a member brings it back
      if (stored->description != was.values.description && stored->description != is->values.description)
        Note(TMergeNote::Kind::kBothChanged, true, is->values.name, "description");
      stored->description = is->values.description;
    }
  }

  // The name a group of the session has in the store now: its new name,
  // or, for a group the session removed, none.
  std::optional<std::string> GroupName(uintptr_t id) const {
    if (const TSessionGroup* is = ById(now_.groups, id)) return is->values.name;
    return std::nullopt;
  }

  void MergeUser(const TSessionUser& was, const TSessionUser& is, std::optional<size_t> at) {
    const bool changed = !(was.values == is.values) || was.groups != is.groups;
    if (!changed) return;
    if (!at) {
      // Only `user add` brings a user into the store.
      Note(TMergeNote::Kind::kGone, false, is.values.name, "");
      return;
    }
    TStoreUser& stored = disk_.users[*at];
    if (is.values.name != was.values.name) {
      // Another session gave a user this name meanwhile: the later write
      // wins.
      if (const auto other = UserNamed(disk_, dropped_, is.values.name); other && *other != *at) {
        dropped_[*other] = true;
        Note(TMergeNote::Kind::kBothChanged, false, is.values.name, "name");
      }
    }
    for (const Property& property : kUserProperties) {
      const std::string& before = was.values.*property.member;
      const std::string& after = is.values.*property.member;
      std::string& kept = stored.values.*property.member;
      if (after == before) continue;
      if (kept != before && kept != after) Note(TMergeNote::Kind::kBothChanged, false, is.values.name, property.words);
      kept = after;
    }
    for (uintptr_t group : was.groups)
      if (std::find(is.groups.begin(), is.groups.end(), group) == is.groups.end())
        if (const auto name = GroupName(group)) Leave(stored.groups, *name);
    for (uintptr_t group : is.groups)
      if (std::find(was.groups.begin(), was.groups.end(), group) == was.groups.end())
        if (const TSessionGroup* joined = ById(now_.groups, group)) {
          EnsureGroup(disk_, joined->values);
          Join(stored.groups, joined->values.name);
        }
  }

  void AddUser(const TSessionUser& is) {
    TStoreUser added{is.values, {}};
    for (uintptr_t group : is.groups)
      if (const TSessionGroup* joined = ById(now_.groups, group)) {
        EnsureGroup(disk_, joined->values);
        Join(added.groups, joined->values.name);
      }
    if (const auto same = UserNamed(disk_, dropped_, is.values.name)) {
      // Both sessions added a user of this name: the later write wins.
      Note(TMergeNote::Kind::kBothChanged, false, is.values.name, "added");
      disk_.users[*same] = std::move(added);
      return;
    }
    disk_.users.push_back(std::move(added));
    dropped_.push_back(false);
  }

  const TSessionUsers& read_;
  const TSessionUsers& now_;
  TStoreContent disk_;
  std::vector<bool> dropped_;
  std::vector<TMergeNote>* notes_;
};

}  // namespace

TStoreContent MergeSessionChanges(const TSessionUsers& read, const TSessionUsers& now, TStoreContent disk,
                                  std::vector<TMergeNote>* notes) {
  return Merge(read, now, std::move(disk), notes).Run();
}
