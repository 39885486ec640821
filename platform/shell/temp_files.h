// The temporary folder and unique temporary names in it. Names have the
// form "<up to three characters of the prefix><four hexadecimal digits>.tmp",
// because callers take the digits as a run id. Whatever is made here is
// made exclusively and for the user alone: a file with O_EXCL and mode
// 0600, a folder with mode 0700; a name that exists already is skipped.
#pragma once

#include <string>

#include "platform/shell/file_errors.h"

// Writes the temporary folder, ending with "/", into the buffer and answers
// its length; answers the size needed (with the terminator) when the
// buffer is too small, and 0 on failure.
DWORD GetTempPathA(DWORD size, char* buffer);

// With `unique` 0: creates a new empty file in `folder` under a free
// number and answers that number; with another `unique`: only writes the
// name of that number and answers it. `out` takes MAX_PATH characters.
// Answers 0 on failure, with the last error set.
UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* out);

// Like GetTempFileNameA with number 0, but creates a folder of that name
// instead of a file, in one step (no file made and deleted in between).
UINT CreateTempDirectoryA(const char* folder, const char* prefix, char* out);

namespace kvshell {
// The temporary folder for this process (tests); an empty text restores
// $TMPDIR, else /tmp.
void SetTempFolder(const std::string& folder);
// The temporary folder, ending with "/", however long.
std::string TempFolderPath();
// CreateTempDirectoryA without the MAX_PATH limit of its buffer: the new
// folder's path (made in one step, mode 0700), or empty with the last
// error set.
std::string CreateTempDirectory(const std::string& folder, const std::string& prefix);
}  // namespace kvshell
