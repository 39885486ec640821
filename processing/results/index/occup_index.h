// The engine's index of GPS occupations by the raw-data file group they come
// from: occupations that share their receiver text (53), their source text
// (51) and their job (50) form a group, kept in order of start time (6). A
// group's set object stays the same until the index is cleared, so callers
// key their own tables by it.
#pragma once

#include <map>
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

class TOccupIndex {
 public:
  TOccupIndex() = default;
  TOccupIndex(const TOccupIndex&) = delete;
  TOccupIndex& operator=(const TOccupIndex&) = delete;

  // Forgets every group (their sets are released).
  void Clear();
  // Enters the occupation into its group before the first member that does
  // not start earlier; nothing changes when it already stands there.
  void Register(IPropertyObject* occupation);
  // The set of the occupation's group (owned by the index), entering the
  // occupation first when the index has not seen it; null when it cannot be
  // placed.
  IPropertyObjectSet* GetGroup(IPropertyObject* occupation);

 private:
  static TOccupKey KeyOf(IPropertyObject* occupation);

  std::map<TOccupKey, TComPropertyObjectSet> groups_;
  std::map<IPropertyObject*, TOccupKey> membership_;
};
