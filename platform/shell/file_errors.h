// How the file and shell calls turn errno into the system error numbers
// they leave behind (GetLastError, SHFileOperation results).
#pragma once

#include "platform/com/com.h"
#include "platform/com/win32_errors.h"
#include "platform/ui/ui_types.h"  // GetLastError

// The longest path the callers hand over in fixed buffers.
constexpr DWORD MAX_PATH = 260;

namespace kvshell {
// The system error number of an errno value (ERROR_GEN_FAILURE for one
// without a closer match; 0 for 0).
DWORD Win32ErrorFromErrno(int error);
// Sets the calling thread's last error from errno and answers it.
DWORD SetLastErrorFromErrno(int error);
}  // namespace kvshell
