/*
 * Maps special folder numbers to paths and to item id lists. SpecialFolderPath draws on the
 * environment, the user-dirs.dirs file and the program's user folder, and answers an empty string
 * when it has no path. SHGetSpecialFolderLocation has the desktop folder parse that path into a
 * list, while SHGetSpecialFolderPathA copies it out after checking or creating the folder.
 */
#include "platform/shell/known_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/com/guid_text.h"
#include "platform/com/memory.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_folder.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Home() { return Env("HOME"); }

// A relative value in the variable is ignored like an unset one. Without HOME the answer is empty,
// which callers take as no folder.
std::string XdgHome(const char* variable, const char* fallback) {
  std::string value = Env(variable);
  if (!value.empty() && value[0] == '/') return value;
  return Home().empty() ? "" : Home() + "/" + fallback;
}

// A user folder named in user-dirs.dirs (lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents"), else the default below $HOME.
std::string UserDir(const std::string& key, const char* fallback) {
  const std::string home = Home();
  std::ifstream file(XdgHome("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with(key + "=\"") || !line.ends_with('"')) continue;
    std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    // A value that is still not absolute is passed over, and the search goes on with the next
    // line.
    if (!value.empty() && value[0] == '/') return value;
  }
  return home.empty() ? "" : home + "/" + fallback;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Creates the missing parents first, by recursion, and answers 0 or an errno value. An existing
// path that is not a folder gives ENOTDIR.
int MakeFolders(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0)
    if (int error = MakeFolders(path.substr(0, cut))) return error;
  // EEXIST counts as success because another process may create the folder between the stat and
  // this call.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

namespace kvshell {

std::string SpecialFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL: return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_DESKTOPDIRECTORY: return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_TEMPLATES: return UserDir("XDG_TEMPLATES_DIR", "Templates");
    case CSIDL_MYPICTURES: return UserDir("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_APPDATA: return XdgHome("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA: return XdgHome("XDG_DATA_HOME", ".local/share");
    case CSIDL_PROFILE: return WithoutTrailingSlash(Home());
    case CSIDL_SENDTO: return WithoutTrailingSlash(GetUserDir()) + "/SendTo";
    default: return "";
  }
}

}  // namespace kvshell

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* list) {
  if (list == nullptr) return E_POINTER;
  *list = nullptr;
  // The desktop is the root of the namespace, so its list is empty and nothing needs parsing.
  if (csidl == CSIDL_DESKTOP) {
    *list = kvshell::AllocItemIdList("");
    return *list != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // The computer has no path of its own here; it is parsed from its class id in the "::" form.
  const std::string path =
      csidl == CSIDL_DRIVES ? "::" + kv::GuidToText(CLSID_MyComputer) : kvshell::SpecialFolderPath(csidl);
  if (path.empty()) return E_INVALIDARG;
  IShellFolder* desktop = nullptr;
  HRESULT hr = SHGetDesktopFolder(&desktop);
  if (FAILED(hr)) return hr;
  // Kept in a named variable because the parser is given a pointer into its buffer.
  std::u16string wide = Utf8ToUtf16(path);
  hr = desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, list, nullptr);
  desktop->Release();
  return hr;
}

// The desktop root and the computer have no path in SpecialFolderPath, so both answer 0 here.
BOOL SHGetSpecialFolderPathA(HWND, char* path, int csidl, BOOL create) {
  if (path == nullptr) return 0;
  const std::string folder = kvshell::SpecialFolderPath(csidl);
  // The path and its closing zero must fit in MAX_PATH bytes, which is the room the caller's
  // buffer must have.
  if (folder.empty() || folder.size() >= MAX_PATH) return 0;
  struct stat info {};
  // With `create` set, missing folders are made; otherwise the path must already be a folder.
  if (create ? MakeFolders(folder) != 0 : stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return 1;
}
