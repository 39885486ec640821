// What a session writes into a users store that another session may have
// written since this one read it (two jobs served under one account share
// the user folder, and so the store): only the changes it made itself,
// onto what the store holds now. Each side is plain values, so that the
// merge is the same whoever made the change (a `user` line of a session,
// the users dialog).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TUserValues {
  std::string name, password, full_name, description;
  friend bool operator==(const TUserValues&, const TUserValues&) = default;
};

struct TGroupValues {
  std::string name, description;
  friend bool operator==(const TGroupValues&, const TGroupValues&) = default;
};

// The store as a file holds it: users with the names of their groups, and
// the groups, each in stored order.
struct TStoreUser {
  TUserValues values;
  std::vector<std::string> groups;
};
struct TStoreContent {
  std::vector<TStoreUser> users;
  std::vector<TGroupValues> groups;
};

// The users and groups of a session, each under an id that is its object's
// own for as long as the session looks at it (a user renamed keeps his id).
struct TSessionUser {
  uintptr_t id = 0;
  TUserValues values;
  std::vector<uintptr_t> groups;
};
struct TSessionGroup {
  uintptr_t id = 0;
  TGroupValues values;
};
struct TSessionUsers {
  std::vector<TSessionUser> users;
  std::vector<TSessionGroup> groups;
};

// What the merge has to say of a user or group, for the log (never a
// password).
struct TMergeNote {
  enum class Kind {
    // Another session changed the same property since this one read the
    // store: this session's value is written over it.
    kBothChanged,
    // The store no longer holds the user (or group) this session changed:
    // the change is not kept, and nobody is brought back.
    kGone,
  };
  Kind kind;
  bool group = false;
  std::string name;      // the user's or group's name in this session
  std::string property;  // kBothChanged: "name", "password", "full name", "description", "users"
};

// `disk` with the changes from `read` (the session's users when it last
// read or wrote the store) to `now` (its users at this write): users and
// groups added or removed, every property changed, memberships joined or
// left. Where `disk` changed a property this session changed too, this
// session's value wins, with a note. A change to a user or group `disk` no
// longer holds is dropped, with a note; only a user added in the session is
// added to `disk`.
TStoreContent MergeSessionChanges(const TSessionUsers& read, const TSessionUsers& now, TStoreContent disk,
                                  std::vector<TMergeNote>* notes);
