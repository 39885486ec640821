// The engine's index of GPS occupations by the raw-data file group they come
// from: occupations that share their receiver text (53), their source text
// (51) and their job (50) form a group, kept in order of start time (6). A
// group's set object stays the same until the index is cleared or its job's
// entries are forgotten (only its members change), so callers key their
// own tables by it.
//
// The engine, its agents and its runs share one index, over every job the
// host has open; whoever keeps it beyond the call that handed it over takes
// a share (`Share`), so the index lives as long as its last user. Used on
// the user-interface thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/framework/wrappers.h"

struct TOccupKey {
  IPropertyObject* owner = nullptr;  // identity only: the key holds no reference
  YString receiver;                  // property 53
  YString source;                    // property 51

  friend bool operator<(const TOccupKey& a, const TOccupKey& b) {
    if (a.owner != b.owner) return std::less<IPropertyObject*>()(a.owner, b.owner);
    if (a.receiver != b.receiver) return a.receiver < b.receiver;
    return a.source < b.source;
  }
  friend bool operator==(const TOccupKey&, const TOccupKey&) = default;
};

class TOccupIndex : public std::enable_shared_from_this<TOccupIndex> {
 public:
  // An index owned by its shares.
  static std::shared_ptr<TOccupIndex> Create();

  TOccupIndex() = default;
  TOccupIndex(const TOccupIndex&) = delete;
  TOccupIndex& operator=(const TOccupIndex&) = delete;

  // A share that keeps the index alive when it was made by `Create`; for an
  // index that lives in a scope of its own (a test's, a member) a plain
  // pointer that relies on that scope outliving its holders.
  std::shared_ptr<TOccupIndex> Share();

  // Forgets every group (their sets are released).
  void Clear();
  // Forgets the groups of one job and every entry filed under them (their
  // sets are released), leaving the other jobs' groups as they are: a job
  // whose environment opens is entered afresh.
  void ForgetJob(IPropertyObject* job);
  // Enters the occupation into its group before the first member that does
  // not start earlier. Nothing changes when it already stands in order
  // there; one whose start changed moves to its new place, one whose key
  // (owner or texts) changed leaves its old group first.
  void Register(IPropertyObject* occupation);
  // Takes the occupation out of its group; the group stays, empty or not.
  void Unregister(IPropertyObject* occupation);
  // The set of the occupation's group (owned by the index), entering the
  // occupation first when the index has not seen it; null when it cannot be
  // placed.
  IPropertyObjectSet* GetGroup(IPropertyObject* occupation);
  // Forgets the occupations of one owner (a project going away). Its groups
  // are emptied but their sets stay, so a set once handed out is never
  // freed or replaced before the index is cleared.
  void RemoveOwner(IPropertyObject* owner);

 private:
  static TOccupKey KeyOf(IPropertyObject* occupation);
  // Removes the occupation from the group it is registered in.
  void Leave(IPropertyObject* occupation);
  // Inserts the occupation into its group's set at `at` and notes where it is.
  void Enter(const TComPropertyObjectSet& set, IPropertyObject* occupation, const TOccupKey& key, uint32_t at);

  std::map<TOccupKey, TComPropertyObjectSet> groups_;
  std::map<IPropertyObject*, TOccupKey> membership_;
};
