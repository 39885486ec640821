// Testing, creating, moving and deleting files and folders, and unique and
// temporary names.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

// With `open_test` set: the path is a file that can be opened for reading
// (folders cannot). Otherwise: a directory entry of that name exists; the
// file name may hold "*" and "?" ("*.*" takes every name).
bool FileExists(const YString& path, bool open_test);
// A file or folder of that name exists.
bool PathExists(const YString& path);
// Creates every missing folder of the path; an absolute path stays
// absolute. False for a null or empty path, and at the first level that
// cannot be made (the levels made stay).
bool CreateDirectoryTree(const char* path);
inline bool CreateDirectoryTree(const YString& path) { return CreateDirectoryTree(path.c_str()); }
// A new empty folder in the temporary folder, readable by the user alone;
// `path` gets its name with a trailing "/". 0, or the system error number
// with `path` unchanged.
uint32_t CreateTempFolder(YString& path);
// The first name not taken in `folder`: `name`, then `name` followed by
// " (2)", " (3)", ... Only finds the name; nothing is created.
YString MakeUniqueFileName(const YString& name, const YString& folder);
// Moves everything in `source` into `target`, creating `target` when
// missing. 0, or the system error number of the first failure;
// ERROR_INVALID_PARAMETER for an empty folder name.
int MoveFolderContents(const YString& source, const YString& target);
// Deletes everything in the folder, then the folder. Links inside are
// deleted, never followed. 0, or the system error number;
// ERROR_INVALID_PARAMETER for an empty path.
uint32_t DeleteFolder(const YString& path);
// Opens the file with the desktop's program for it; the thread's last
// error after the request.
uint32_t OpenWithShell(const YString& file);
