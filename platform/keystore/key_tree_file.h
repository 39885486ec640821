// A key tree kept in one file. Writers of the same file take an advisory
// lock on a companion ".lock" file (the data file itself is replaced on
// every save, so it cannot carry the lock), which they make; readers take it
// when it is there. A save writes a temporary file beside the data file and
// renames it over, so a reader sees the old or the new tree, never half of
// one.
#pragma once

#include <functional>
#include <string>

#include "platform/keystore/key_tree.h"

namespace kv {

// A missing file loads as an empty tree. `malformed` (may be null) tells a
// file that is not a key file from one that cannot be read.
bool LoadKeyTreeFile(const std::string& path, KeyTree* out, std::string* error, bool* malformed = nullptr);
bool SaveKeyTreeFile(const std::string& path, const KeyTree& tree, std::string* error);

// Loads the file under an exclusive lock, lets `change` edit the tree and
// saves it when `change` answers true, all before the lock is let go, so
// concurrent updaters never lose each other's changes. `after` receives the
// tree as it now stands.
bool UpdateKeyTreeFile(const std::string& path, const std::function<bool(KeyTree&)>& change,
                       KeyTree* after, std::string* error);

}  // namespace kv
