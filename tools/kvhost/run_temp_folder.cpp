#include "tools/kvhost/run_temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "platform/shell/temp_files.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

HRESULT RunTempFolder::Make(std::ostream& err) {
  const std::string system = kvshell::TempFolderPath();
  std::string pattern = system + "kvhost-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    const HRESULT hr = HResultOfErrno(errno);
    ReportFailure(err, system, "cannot make kvhost's temporary folder", hr);
    return hr;
  }
  path_ = pattern;
  kvshell::SetTempFolder(path_);
  RemoveFolderOnStop(path_);
  return S_OK;
}

void RunTempFolder::Remove() {
  if (path_.empty()) return;
  kvshell::SetTempFolder("");
  ForgetFolderOnStop(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

}  // namespace kvhost
