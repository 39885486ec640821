/*
 * Turns what a session changed among users and groups into records, keeps them in a text file
 * beside the users store and applies them to store content later. Two snapshots are compared by id
 * to give the changes, and each change becomes one escaped, tab-separated line between a header
 * and a counting trailer. Reading reverses this and takes a file whole or not at all. Applying
 * looks up the store's entries under the change's old and new names, lets one judging function
 * decide, and edits the content only when it answers kApplied. The same records give the wording
 * for messages.
 */
#include "collaboration/users/kept_user_changes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/xml/file_replace.h"

namespace {

// The file's first line: what it is, and the version of its lines.
constexpr char kHeader[] = "Remote users kept 1";
// Its last line counts the changes before it: a file cut short, or of
// another kind, is never taken for a whole one.
constexpr char kTrailer[] = "end ";
// Neither word begins like the trailer, so the reader can tell a change from the last line by how
// the line starts.
constexpr char kUserWord[] = "user";
constexpr char kGroupWord[] = "group";
// The fields of an entry: a user's name, password, full name, description
// and groups (their names one a line); a group's name and description.
constexpr size_t kUserFields = 5;
// Both counts leave out the presence field that comes before each entry's own fields.
constexpr size_t kGroupFields = 2;

// An entry whose groups are in one order, so that two compare by what
// they hold.
TStoreUser Normal(TStoreUser entry) {
  // The parameter is a copy, so sorting leaves the caller's entry alone. Duplicates stay: {a, a}
  // and {a} still differ.
  std::sort(entry.groups.begin(), entry.groups.end());
  return entry;
}

// Two absent entries are the same; an absent and a present one are not.
bool Same(const std::optional<TStoreUser>& a, const std::optional<TStoreUser>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  const TStoreUser x = Normal(*a), y = Normal(*b);
  return x.values == y.values && x.groups == y.groups;
}

// The old name wins, because that is the name the store knows a renamed entry by. At least one of
// the two entries must be present, or this dereferences an empty optional; ChangeOfLine refuses a
// line that has neither.
const std::string& NameOf(const TKeptChange& change) { return (change.was ? change.was : change.now)->values.name; }

// Puts a group into the shape of a user's entry, so that comparing, judging and writing work on
// one type. Password, full name and groups stay empty.
TStoreUser GroupEntry(const TGroupValues& group) {
  TStoreUser entry;
  entry.values.name = group.name;
  entry.values.description = group.description;
  return entry;
}

TGroupValues GroupValuesOf(const TStoreUser& entry) { return {entry.values.name, entry.values.description}; }

// The session's users or groups by id, as entries.
std::map<uintptr_t, TStoreUser> UserEntries(const TSessionUsers& users) {
  // The session links users to groups by id, the store by name. Group ids are resolved here within
  // the same snapshot, so renaming a group also shows as a difference in each of its members.
  std::map<uintptr_t, std::string> group_names;
  for (const TSessionGroup& group : users.groups) group_names[group.id] = group.values.name;
  std::map<uintptr_t, TStoreUser> entries;
  for (const TSessionUser& user : users.users) {
    TStoreUser entry{user.values, {}};
    // An id with no group in this snapshot is left out of the entry.
    for (uintptr_t id : user.groups)
      if (const auto name = group_names.find(id); name != group_names.end()) entry.groups.push_back(name->second);
    entries[user.id] = Normal(std::move(entry));
  }
  return entries;
}

std::map<uintptr_t, TStoreUser> GroupEntries(const TSessionUsers& users) {
  std::map<uintptr_t, TStoreUser> entries;
  for (const TSessionGroup& group : users.groups) entries[group.id] = GroupEntry(group.values);
  return entries;
}

// The changes from `read` to `now`, in the order the session holds its
// entries (those it removed last).
template <class Ids>
void Differences(const std::map<uintptr_t, TStoreUser>& read, const std::map<uintptr_t, TStoreUser>& now,
                 const Ids& order, bool group, std::vector<TKeptChange>* changes) {
  // Entries are matched by id and not by name, so a rename stays one change with both names
  // instead of a removal and an addition.
  for (uintptr_t id : order) {
    const auto was = read.find(id);
    // at() throws for an id that is not in the map, so the order must come from the same snapshot
    // as `now`.
    const TStoreUser& is = now.at(id);
    if (was == read.end())
      changes->push_back({group, std::nullopt, is});
    else if (!Same(was->second, is))
      changes->push_back({group, was->second, is});
  }
  // What is left in `read` alone was removed. These have no place in the session's order and come
  // out by ascending id.
  for (const auto& [id, was] : read)
    if (now.count(id) == 0) changes->push_back({group, was, std::nullopt});
}

// Fields escaped so that one line holds a change whatever its texts hold.
std::string Escaped(const std::string& text) {
  // A raw tab separates fields and a raw newline ends the line, so neither may appear inside a
  // field. The backslash is doubled to keep the way back unambiguous: a tab becomes \t, while a
  // backslash followed by the letter t becomes \\t.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool Unescaped(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    // A backslash as the last character has lost its partner, so the field is refused. The
    // increment also steps onto the escaped character.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

std::vector<std::string> EntryFields(const std::optional<TStoreUser>& entry, bool group) {
  // The presence field comes first. An absent entry still gets all its other fields, empty, so
  // that each line of a kind has the same number of fields.
  std::vector<std::string> fields{entry ? "1" : "0"};
  const TStoreUser none;
  const TStoreUser& e = entry ? *entry : none;
  if (group) {
    fields.insert(fields.end(), {e.values.name, e.values.description});
    return fields;
  }
  std::string groups;
  // The newline between names is still raw here; LineOf escapes it, so the list stays within one
  // field on one line.
  for (const std::string& name : e.groups) groups += (groups.empty() ? "" : "\n") + name;
  fields.insert(fields.end(), {e.values.name, e.values.password, e.values.full_name, e.values.description, groups});
  return fields;
}

// An entry from its fields at `at` (its presence first); false for fields
// that make none.
bool EntryOfFields(const std::vector<std::string>& fields, size_t at, bool group, std::optional<TStoreUser>* entry) {
  // No index is checked here: the caller must have made sure that `at` and the entry's fields
  // after it exist.
  const std::string& present = fields[at];
  if (present != "0" && present != "1") return false;
  if (present == "0") {
    entry->reset();
    return true;
  }
  TStoreUser e;
  if (group) {
    e.values.name = fields[at + 1];
    e.values.description = fields[at + 2];
  } else {
    e.values = {fields[at + 1], fields[at + 2], fields[at + 3], fields[at + 4]};
    std::istringstream groups(fields[at + 5]);
    // An empty field gives no names at all, so a user without groups comes back with an empty
    // list.
    for (std::string name; std::getline(groups, name);) e.groups.push_back(name);
  }
  // A change finds its entry in the store by name, so an entry without one is of no use.
  if (e.values.name.empty()) return false;
  *entry = std::move(e);
  return true;
}

std::string LineOf(const TKeptChange& change) {
  std::vector<std::string> fields{change.group ? kGroupWord : kUserWord};
  for (const std::optional<TStoreUser>* entry : {&change.was, &change.now})
    for (const std::string& field : EntryFields(*entry, change.group)) fields.push_back(field);
  std::string line;
  // The first field is the kind word and never empty, so from the second field on a tab is put in
  // front, even of an empty field.
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + Escaped(field);
  return line + "\n";
}

bool ChangeOfLine(const std::string& line, TKeptChange* change) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    // Tabs inside texts were escaped, so each raw tab is a separator. The line is split before
    // unescaping; the other way round a tab in a password would cut its field in two.
    const size_t tab = line.find('\t', start);
    std::string field;
    if (!Unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), &field))
      return false;
    fields.push_back(std::move(field));
    // The last field is stored before the loop ends, even when it is empty. A removal's line ends
    // in such empty fields, and the count below needs them.
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  const bool group = fields[0] == kGroupWord;
  if (!group && fields[0] != kUserWord) return false;
  // A user's entry takes 1 + 5 = 6 fields and a group's 1 + 2 = 3, so a whole line has 13 or 7.
  // The entry before the change starts at field 1, the one after it at field 7 or 4.
  const size_t per_entry = 1 + (group ? kGroupFields : kUserFields);
  if (fields.size() != 1 + 2 * per_entry) return false;
  change->group = group;
  if (!EntryOfFields(fields, 1, group, &change->was) || !EntryOfFields(fields, 1 + per_entry, group, &change->now))
    return false;
  if (!change->was && !change->now) return false;
  return true;
}

// "Remote_users.yff" -> "Remote_users.kept-": the names a store's kept
// files begin with.
std::string KeptPrefix(const std::string& store_name) {
  // The ending is cut only where something stands before it; a name without it is kept whole, so
  // "users" gives "users.kept-".
  const std::string stem =
      store_name.size() > 4 && store_name.compare(store_name.size() - 4, 4, ".yff") == 0
          ? store_name.substr(0, store_name.size() - 4)
          : store_name;
  return stem + ".kept-";
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // "/data/x.yff" gives "/data" and "x.yff", "/x.yff" gives "/" and "x.yff", and a bare "x.yff"
  // gives "." as its folder.
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TPart {
  std::string words;  // "alice's new password"
  bool plural = false;
  std::string after;  // what a restart brings back
};

std::vector<TPart> PartsOf(const TKeptChange& change) {
  // Each part speaks of the entry by its old name, even when the change renames it.
  const std::string& name = NameOf(change);
  if (change.group) {
    const std::string group = "the group " + name;
    if (!change.was) return {{"the new group " + name, false, "it is not there"}};
    if (!change.now) return {{"the removal of " + group, false, "it is there again"}};
    std::vector<TPart> parts;
    if (change.now->values.name != name)
      parts.push_back({group + "'s new name " + change.now->values.name, false, "its old name holds again"});
    if (change.now->values.description != change.was->values.description)
      parts.push_back({group + "'s new description", false, "its old one holds again"});
    return parts;
  }
  if (!change.was) return {{"the new user " + name, false, name + " is unknown"}};
  if (!change.now) return {{name + "'s removal", false, name + " is a user again and logs in where granted"}};
  const TUserValues& was = change.was->values;
  const TUserValues& now = change.now->values;
  std::vector<TPart> parts;
  if (now.password != was.password) parts.push_back({name + "'s new password", false, "the old one logs in again"});
  if (now.name != was.name) parts.push_back({name + "'s new name " + now.name, false, "the old one holds again"});
  if (now.full_name != was.full_name) parts.push_back({name + "'s new full name", false, "the old one holds again"});
  if (now.description != was.description)
    parts.push_back({name + "'s new description", false, "the old one holds again"});
  // Both sides are wrapped in entries with empty values, so only the groups are compared, and in
  // any order.
  if (!Same(TStoreUser{{}, change.was->groups}, TStoreUser{{}, change.now->groups}))
    parts.push_back({name + "'s new groups", true, "the old ones hold again"});
  return parts;
}

}  // namespace

std::vector<TKeptChange> SessionChangesOf(const TSessionUsers& read, const TSessionUsers& now) {
  std::vector<TKeptChange> changes;
  std::vector<uintptr_t> group_order, user_order;
  for (const TSessionGroup& group : now.groups) group_order.push_back(group.id);
  for (const TSessionUser& user : now.users) user_order.push_back(user.id);
  // Groups come first so that, applied in this order, a member whose only difference is a renamed
  // or removed group is already right when his own change is judged: the group's change has
  // updated his list, and the answer is kThere.
  Differences(GroupEntries(read), GroupEntries(now), group_order, true, &changes);
  Differences(UserEntries(read), UserEntries(now), user_order, false, &changes);
  return changes;
}

TKeptOutcome JudgeKeptChange(const TKeptChange& change, const std::optional<TStoreUser>& at_was,
                             const std::optional<TStoreUser>& at_now) {
  // A change already made is recognised before anything else, so applying the same file twice does
  // no harm to it. A removal counts as made when the store has no entry of the old name.
  if (change.now ? Same(at_now, change.now) : !at_was.has_value()) return TKeptOutcome::kThere;
  const bool renamed = change.was && change.now && change.now->values.name != change.was->values.name;
  // With a password changed from p1 to p2, a store holding p2 was answered above, p1 gives
  // kApplied and p3 kNotAsItWas. A rename also needs the new name to be free, and an addition
  // needs no entry of its name, or another entry would be overwritten or doubled.
  if (change.was ? Same(at_was, change.was) && (!renamed || !at_now) : !at_now) return TKeptOutcome::kApplied;
  return TKeptOutcome::kNotAsItWas;
}

TKeptOutcome ApplyKeptChange(const TKeptChange& change, TStoreContent* content) {
  const std::string& old_name = NameOf(change);
  const std::string& new_name = change.now ? change.now->values.name : old_name;
  if (change.group) {
    auto named = [&](const std::string& name) {
      return std::find_if(content->groups.begin(), content->groups.end(),
                          [&](const TGroupValues& group) { return group.name == name; });
    };
    // Returns a copy, so the judging does not depend on iterators into the content.
    auto entry = [&](const std::string& name) -> std::optional<TStoreUser> {
      const auto at = named(name);
      if (at == content->groups.end()) return std::nullopt;
      return GroupEntry(*at);
    };
    const TKeptOutcome outcome = JudgeKeptChange(change, entry(old_name), entry(new_name));
    if (outcome != TKeptOutcome::kApplied) return outcome;
    const auto at = named(old_name);
    if (!change.now) {
      // The iterator is valid here: a removal is kApplied only when the entry of the old name was
      // found.
      content->groups.erase(at);
      // Users refer to groups by name, so the name must leave their lists together with the group;
      // a rename below replaces it there for the same reason.
      for (TStoreUser& user : content->users) std::erase(user.groups, old_name);
    } else if (at == content->groups.end()) {
      content->groups.push_back(GroupValuesOf(*change.now));
    } else {
      *at = GroupValuesOf(*change.now);
      for (TStoreUser& user : content->users) std::replace(user.groups.begin(), user.groups.end(), old_name, new_name);
    }
    return outcome;
  }
  auto named = [&](const std::string& name) {
    return std::find_if(content->users.begin(), content->users.end(),
                        [&](const TStoreUser& user) { return user.values.name == name; });
  };
  auto entry = [&](const std::string& name) -> std::optional<TStoreUser> {
    const auto at = named(name);
    if (at == content->users.end()) return std::nullopt;
    return *at;
  };
  const TKeptOutcome outcome = JudgeKeptChange(change, entry(old_name), entry(new_name));
  if (outcome != TKeptOutcome::kApplied) return outcome;
  const auto at = named(old_name);
  if (!change.now) {
    content->users.erase(at);
    return outcome;
  }
  // Only an addition gets here without an entry; a change to an existing user is kApplied only
  // when his entry was found.
  if (at == content->users.end())
    content->users.push_back(*change.now);
  else
    *at = *change.now;
  // A group is stored only while it has members: one the store lost since
  // comes back with him.
  for (const std::string& group : change.now->groups)
    if (std::none_of(content->groups.begin(), content->groups.end(),
                     [&](const TGroupValues& g) { return g.name == group; }))
      content->groups.push_back({group, ""});
  return outcome;
}

std::string KeptChangeWords(const TKeptChange& change) {
  std::string words;
  for (const TPart& part : PartsOf(change)) words += (words.empty() ? "" : ", ") + part.words;
  return words;
}

std::vector<std::string> LostChangeWords(const TKeptChange& change, const std::string& store_path) {
  std::vector<std::string> lines;
  for (const TPart& part : PartsOf(change))
    lines.push_back(part.words + (part.plural ? " are" : " is") + " not in the users store \"" + store_path +
                    "\": after a restart " + part.after);
  return lines;
}

std::string NewKeptChangesPath(const std::string& store_path) {
  const std::time_t now = std::time(nullptr);
  // UTC in a fixed-width form makes the order of names the order of time, which
  // KeptChangesPathsBeside relies on. If the time cannot be converted, the zero stamp stays and
  // sorts first.
  std::tm utc{};
  char stamp[32] = "00000000T000000Z";
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string folder, name;
  SplitPath(store_path, &folder, &name);
  const std::string base = folder + "/" + KeptPrefix(name) + stamp + "-" + std::to_string(::getpid());
  std::string path = base;
  struct stat info {};
  // Takes the first free name: the base, then base.1, base.2 and so on. lstat does not follow
  // links, so even a dangling link counts as taken.
  for (int n = 1; ::lstat(path.c_str(), &info) == 0; ++n) path = base + "." + std::to_string(n);
  return path;
}

std::vector<std::string> KeptChangesPathsBeside(const std::string& store_path) {
  std::string folder, name;
  SplitPath(store_path, &folder, &name);
  const std::string prefix = KeptPrefix(name);
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as one without kept files.
  if (DIR* dir = ::opendir(folder.c_str()); dir != nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string entry_name = entry->d_name;
      struct stat info {};
      // Only a file of its own: a link or a FIFO of that name is no kept file.
      if (entry_name.rfind(prefix, 0) == 0 && ::lstat((folder + "/" + entry_name).c_str(), &info) == 0 &&
          S_ISREG(info.st_mode))
        names.push_back(entry_name);
    }
    ::closedir(dir);
  }
  // The stamp says which session ended first.
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string& one : names) paths.push_back(folder + "/" + one);
  return paths;
}

HRESULT WriteKeptChanges(const std::string& path, const std::vector<TKeptChange>& changes, std::string* why) {
  std::string text = std::string(kHeader) + "\n";
  for (const TKeptChange& change : changes) text += LineOf(change);
  // The trailer carries the number of changes, so two changes end in "end 2".
  text += kTrailer + std::to_string(changes.size()) + "\n";
  kv::xml::TReplaceOptions options;
  // It holds passwords, as the store does: its owner's alone.
  options.mode = 0600;
  kv::xml::TFileReplacement file;
  HRESULT hr = file.Open(path, options);
  // Commit is reached only after the whole text was written; a failed open or write skips it.
  if (SUCCEEDED(hr) && !file.Write(text.data(), text.size())) hr = file.WriteResult();
  if (SUCCEEDED(hr)) hr = file.Commit();
  if (FAILED(hr)) *why = file.Reason().empty() ? std::string("it could not be written") : file.Reason();
  return hr;
}

HRESULT ReadKeptChanges(const std::string& path, std::vector<TKeptChange>* changes, std::string* why) {
  changes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // errno is saved at once, since a later library call may overwrite it.
    const int error = errno;
    *why = std::strerror(error);
    return kv::xml::ResultOfErrno(error);
  }
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    *why = "it is no file of kept changes";
    return STG_E_INVALIDHEADER;
  }
  while (std::getline(in, line)) {
    if (line.rfind(kTrailer, 0) == 0) {
      std::string rest;
      // The count must match the changes read so far, and nothing may follow the trailer. With two
      // changes read, "end 3" or a further line after "end 2" leads to the damaged answer.
      if (line != kTrailer + std::to_string(changes->size()) || std::getline(in, rest)) break;
      return S_OK;
    }
    TKeptChange change;
    if (!ChangeOfLine(line, &change)) break;
    changes->push_back(std::move(change));
  }
  // Reached by a bad line, a wrong trailer or an end without one. Changes already read are
  // dropped, so the caller never gets part of a file.
  changes->clear();
  *why = "it is damaged";
  return STG_E_DOCFILECORRUPT;
}
