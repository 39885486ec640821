/*
 * Names the reports folder below the application's own, and makes temporary files that are handed
 * to the host's trash as soon as they exist.
 */
#include "platform/reportcore/working_files.h"

#include <climits>

#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/temp_files.h"

namespace kv::report {

YString ReportsFolder() { return GetAppDir() + "reports/"; }

HRESULT MakeTrashedTempFile(IUnknown* environment, const char* prefix, YString* path) {
  if (path == nullptr) return E_POINTER;
  path->clear();
  char folder[PATH_MAX] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns 0 on failure, but the size it needs when the buffer is too small.
  if (length == 0 || length >= sizeof folder) return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  char name[PATH_MAX] = {};
  if (GetTempFileNameA(folder, prefix, 0, name) == 0) {
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_GEN_FAILURE);
  }
  *path = name;
  KVCoMoveFileToTrash(environment, *path);
  return S_OK;
}

}  // namespace kv::report
