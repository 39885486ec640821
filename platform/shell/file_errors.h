// The system error numbers that the file and shell calls leave behind
// (GetLastError, SHFileOperation results), mapped from errno.
#pragma once

#include "platform/com/com.h"
#include "platform/ui/ui_types.h"  // GetLastError and the window-library error numbers

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

// The longest path the callers hand over in fixed buffers.
constexpr DWORD MAX_PATH = 260;

namespace kvshell {
// The system error number of an errno value (ERROR_GEN_FAILURE for one
// without a closer match; 0 for 0).
DWORD Win32ErrorFromErrno(int error);
// Sets the calling thread's last error from errno and answers it.
DWORD SetLastErrorFromErrno(int error);
}  // namespace kvshell
