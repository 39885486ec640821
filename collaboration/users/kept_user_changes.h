// Changes of the users and groups that a session took and that its end
// could not write into the users store (another process held the store's
// lock past what a stop leaves it, or the write failed): they are kept in a
// file of their own beside the store, which needs no lock, so that a stop
// never drops a new password or a removal. The next start on the user
// folder reads every such file before anyone is served and applies each
// change, but only where the store's entry is still as the session found it:
// one another session changed since keeps the store's value, and the change
// is named instead.
//
// The files are "Remote_users.kept-STAMP-PID" beside "Remote_users.yff",
// one per session that kept changes, so that two that end at once never
// write the same file; each is written whole through a temporary file that
// then takes its name, mode 0600: it holds passwords as the store does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collaboration/users/users_store_merge.h"
#include "platform/com/com.h"

// One user's change: his entry as the session last read or wrote the store
// (none for a user it added) and as it holds him now (none for one it
// removed), each with the names of his groups. A group's change is kept
// the same way: its entry holds its name and description only.
struct TKeptChange {
  bool group = false;
  std::optional<TStoreUser> was;
  std::optional<TStoreUser> now;
};

// What the session changed from `read` (its users when it last read or
// wrote the store) to `now`: groups first, then users.
std::vector<TKeptChange> SessionChangesOf(const TSessionUsers& read, const TSessionUsers& now);

// How a kept change met the store.
enum class TKeptOutcome {
  kApplied,     // the entry was as the session found it: it holds the change now
  kThere,       // the entry holds the change already
  kNotAsItWas,  // another session changed the entry since: it stays as it is
};
// Applies the change to `content` where it may (kApplied).
TKeptOutcome ApplyKeptChange(const TKeptChange& change, TStoreContent* content);
// How the change meets a store whose entry of the change's old name is
// `at_was` and of its new name `at_now` (none where it holds no such entry;
// a user's groups in any order): kApplied where the change may be made.
TKeptOutcome JudgeKeptChange(const TKeptChange& change, const std::optional<TStoreUser>& at_was,
                             const std::optional<TStoreUser>& at_now);

// The change in a few words, never a password: "alice's new password",
// "mallory's removal", "the new user carol", "the group office's new
// description"; several aspects of one change are joined with ", ".
std::string KeptChangeWords(const TKeptChange& change);
// What a restart brings back where the change is in no store, one line
// each aspect: "alice's new password is not in the users store "P": after a
// restart the old one logs in again".
std::vector<std::string> LostChangeWords(const TKeptChange& change, const std::string& store_path);

// A new file's path beside the store at `store_path`, for this process.
std::string NewKeptChangesPath(const std::string& store_path);
// The kept files beside the store at `store_path`, oldest first.
std::vector<std::string> KeptChangesPathsBeside(const std::string& store_path);

// Writes the changes into the file `path` (through a temporary file and a
// rename, mode 0600). S_OK, or why not with the reason in words in `why`.
HRESULT WriteKeptChanges(const std::string& path, const std::vector<TKeptChange>& changes, std::string* why);
// Reads a kept file whole; a file that is not one whole (damaged, another
// file of that name) is refused with why in words.
HRESULT ReadKeptChanges(const std::string& path, std::vector<TKeptChange>* changes, std::string* why);
