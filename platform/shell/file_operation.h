// The shell's file operation, for moving and deleting the contents of a
// folder. Nothing is ever asked: the operations behave as if every
// confirmation were answered yes, and nothing goes to a recycle bin.
#pragma once

#include "platform/shell/file_errors.h"

constexpr UINT FO_MOVE = 0x0001;
constexpr UINT FO_DELETE = 0x0003;

constexpr uint16_t FOF_SILENT = 0x0004;
constexpr uint16_t FOF_NOCONFIRMATION = 0x0010;
constexpr uint16_t FOF_NOCONFIRMMKDIR = 0x0200;
constexpr uint16_t FOF_NOERRORUI = 0x0400;

struct SHFILEOPSTRUCTA {
  HWND hwnd = nullptr;
  UINT wFunc = 0;
  // Lists of paths, each ended by a zero, the list by a second zero. The
  // last component of a source may be a pattern of '*' and '?'; "*.*" and
  // "*" take every entry of the folder.
  const char* pFrom = nullptr;
  const char* pTo = nullptr;  // FO_MOVE: the one target folder
  uint16_t fFlags = 0;
  BOOL fAnyOperationsAborted = 0;
};

// 0 on success, else the system error number of the first failure (also
// left as the thread's last error). Sources are handled one entry at a
// time and stop at the first failure.
//
// Symbolic links are moved and deleted as links: nothing they point to is
// touched, and a source folder that is itself a link is refused
// (ERROR_DIRECTORY). A move into a folder that already holds a folder of the same
// name merges the two; a file of the same name is replaced. A missing
// target folder is created (with its missing parents). An empty source
// path is refused with ERROR_INVALID_PARAMETER rather than read as the
// current folder.
int SHFileOperationA(SHFILEOPSTRUCTA* operation);
