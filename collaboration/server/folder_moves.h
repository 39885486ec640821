// File moves of the server's import folders. Received files are never
// deleted and no move replaces a file: a name taken in the target folder
// gives way to the next free one ("a.xml", "a (2).xml", ...).
#pragma once

#include <string>
#include <vector>

// The plain files of a folder (no folders, no links), in name order.
std::vector<std::string> PlainFilesIn(const std::string& folder);
// Moves folder/name into target (made when missing) under its name or, when
// that is taken, the next free one. The name it got, or empty on failure
// with `error` (errno).
std::string MoveWithoutReplacing(const std::string& folder, const std::string& name, const std::string& target,
                                 int* error = nullptr);
// Moves every plain file of `source` into `target` that way; the number of
// files that could not be moved.
int MoveAllWithoutReplacing(const std::string& source, const std::string& target);
// Removes a folder only when it is empty; true when it is gone (or was never
// there).
bool RemoveEmptyFolder(const std::string& folder);
