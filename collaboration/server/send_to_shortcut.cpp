/*
 * Saves and removes a desktop shortcut through the shell link COM object. Creation resolves both
 * folders, fills in the link in memory and only then writes it to disk. No state is kept between
 * calls, so deletion needs the path that creation reported.
 */
#include "collaboration/server/send_to_shortcut.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "collaboration/server/remote_server_ids.h"
#include "framework/paths/files_and_folders.h"
#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_link.h"

std::string SendToFolder() {
  const std::string user = GetUserDir();
  // No separator is added, so the user folder must already end in one.
  return user.empty() ? std::string() : user + "SendTo";
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the returned length bounds the string; /opt/kv/host gives
  // /opt/kv.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  const std::string program(buffer, static_cast<size_t>(n));
  const size_t slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

std::string SendToShortcutPath(const std::string& job_name) {
  return SendToFolder() + "/[Korvel Tools project] (" + job_name + ").lnk";
}

HRESULT CreateSendToShortcut(const std::string& job_name, std::string* path) {
  const std::string program_folder = ProgramFolder();
  const std::string folder = SendToFolder();
  // An empty folder would otherwise produce a path at the file system root.
  if (program_folder.empty() || folder.empty() || !CreateDirectoryTree(folder)) return E_UNEXPECTED;
  ComPtr<IShellLinkA> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IShellLinkA), link.AsVoidOut());
  if (FAILED(hr)) return hr;
  const std::string target = program_folder + "/" + kSendToProgram;
  // The chain stops at the first failing setter, whose code stays in hr.
  if (FAILED(hr = link->SetPath(target.c_str())) || FAILED(hr = link->SetArguments(job_name.c_str())) ||
      FAILED(hr = link->SetShowCmd(SW_SHOWMINNOACTIVE)) || FAILED(hr = link->SetDescription(kSendToDescription)))
    return hr;
  ComPtr<IPersistFile> file = link.As<IPersistFile>();
  if (!file) return E_NOINTERFACE;
  const std::string shortcut = SendToShortcutPath(job_name);
  if (FAILED(hr = file->Save(Utf8ToUtf16(shortcut).c_str(), 1))) return hr;
  // Reached only after a successful save; failures leave the caller's string untouched.
  if (path != nullptr) *path = shortcut;
  return S_OK;
}

HRESULT DeleteSendToShortcut(const std::string& path) {
  if (path.empty()) return S_FALSE;
  // A file already gone counts as deleted, so repeating the call still returns S_OK.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return S_OK;
  return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(errno));
}
