/*
 * Turns a finished report into one shell request, chosen by output format, and translates the
 * shell's answer into an HRESULT.
 */
#include "platform/reportcore/show_report.h"

#include "platform/host/host_calls.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_execute.h"

namespace {

constexpr int kShowNormal = 1;  // SW_SHOWNORMAL

YString FolderOf(const YString& file) {
  // The slash is kept: "/tmp/a.html" gives "/tmp/", and a bare file name gives an empty folder.
  const size_t slash = file.find_last_of('/');
  return slash == YString::npos ? YString() : file.substr(0, slash + 1);
}

HRESULT Answer(HINSTANCE result) {
  const auto code = reinterpret_cast<uintptr_t>(result);
  // ShellExecute answers above 32 on success and an error code otherwise. A 0 would convert to
  // S_OK, so it is replaced by ERROR_GEN_FAILURE.
  return code > 32 ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(code != 0 ? code : ERROR_GEN_FAILURE));
}

}  // namespace

HRESULT ShowReport(const YString& file, IUnknown* environment, uint32_t output_format) {
  if (file.empty()) return E_INVALIDARG;
  HWND owner = KVCoGetWindow(environment);
  switch (output_format) {
    case 0:
    case 2:
    case 4: {
      const YString viewer = GetAppDir() + kReportViewerProgram;
      return Answer(ShellExecuteA(owner, "open", viewer.c_str(), file.c_str(),
                                  FolderOf(file).c_str(), kShowNormal));
    }
    case 1:
      return Answer(ShellExecuteA(owner, kWordProcessorVerb, file.c_str(), nullptr, FolderOf(file).c_str(), kShowNormal));
    default:
      return E_INVALIDARG;
  }
}
