/*
 * Answers path questions through the shell: where a shortcut leads, how a "::{...}" name reads,
 * where a special folder lies and whether a path can supply drag-and-drop objects. The functions
 * share no state and open the shell objects they need anew on each call. The two resolvers fall
 * back to the path they were given when the shell cannot load or parse it; the others report
 * failure by a result code or false.
 */
#include "framework/shell/shell_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "framework/paths/path_parts.h"
#include "framework/paths/text_match.h"
#include "framework/shell/shell_item.h"
#include "framework/tokens/str_token_list.h"
#include "platform/com/loader.h"
#include "platform/com/memory.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/shell_link.h"
#include "platform/shell/known_folders.h"

YString ResolveShortcut(const YString& path, bool no_ui) {
  if (path.empty() || ToUpperText(GetFileExtPart(path)) != ".LNK") return path;
  ComPtr<IShellLinkA> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IShellLinkA), link.AsVoidOut())))
    return path;
  // The shortcut is read through its file interface. Load has to run before Resolve and GetPath,
  // which work on the loaded link.
  ComPtr<IPersistFile> file = link.As<IPersistFile>();
  if (!file) return path;
  const std::u16string wide = Utf8ToUtf16(path.substr(0, MAX_PATH));
  if (FAILED(file->Load(wide.c_str(), 0))) return path;
  if (FAILED(link->Resolve(nullptr, no_ui ? SLR_NO_UI : 0))) return path;
  char target[MAX_PATH] = {};
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) return path;
  return target;
}

YString ResolveShellPath(const YString& path) {
  if (path.empty()) return YString();
  if (path.find("::{") == YString::npos) return path;
  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  LPITEMIDLIST parsed = nullptr;
  if (desktop.IsNull() || FAILED(desktop.ParseDisplayName(nullptr, nullptr, path.c_str(), nullptr, &parsed, nullptr)))
    return path;
  CItemIdList list;
  list.Attach(parsed);
  // A readable name, not a file path: its names are joined as given.
  YString result;
  CShellFolderPtr current = desktop;
  for (size_t i = 0; i < list.GetCount(); ++i) {
    // A folder understands entries relative to itself, so one entry is cut out per level and
    // looked up in the folder opened for the level above.
    const CItemIdList entry = list.GetTailAt(i).GetFirst();
    const YString name = current.GetDisplayNameOf(entry, SHGDN_INFOLDER | SHGDN_FORADDRESSBAR);
    const CShellItem item(current, entry.Get());
    // An entry that does not open as a folder ends the walk before its name is added. Folders
    // shown as A and B give \A\B.
    if (item.GetFolder().IsNull()) break;
    result += "\\" + name;
    current = item.GetFolder();
  }
  return result;
}

HRESULT GetSpecialFolderPath(HWND owner, char* buffer, int csidl) {
  if (buffer == nullptr) return E_POINTER;
  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  if (desktop.IsNull()) return E_FAIL;
  LPITEMIDLIST location = nullptr;
  HRESULT hr = SHGetSpecialFolderLocation(owner, csidl, &location);
  // S_FALSE is handed back as well, so the buffer is filled just when the result is S_OK.
  if (hr != S_OK) return hr;
  CItemIdList list;
  list.Attach(location);
  const YString name = desktop.GetDisplayNameOf(list, SHGDN_FORPARSING, &hr);
  if (hr != S_OK) return hr;
  // The caller's buffer must have room for MAX_PATH bytes, the terminator included.
  if (name.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return S_OK;
}

bool ShellFolderExists(const YString& path) { return !CShellItem(path.c_str()).GetFolder().IsNull(); }

bool CreateShellDirectoryTree(const char* path) {
  if (path == nullptr) return false;
  const CPathTokenList levels(path);
  if (levels.IsEmpty()) return false;
  YString folder = IsPathSeparator(path[0]) ? "/" : "";
  // Levels a, b and c of an absolute path are tried as /a, /a/b and /a/b/c. Existing folders are
  // skipped; when mkdir fails, the levels made so far stay.
  for (size_t i = 0; i < levels.GetCount(); ++i) {
    folder += (i == 0 ? "" : "/") + levels.GetAt(i);
    if (ShellFolderExists(folder)) continue;
    if (mkdir(folder.c_str(), 0777) != 0) return false;
  }
  return true;
}

HRESULT GetPathDataObject(const YString& path, IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  // A file that does not open as a folder still works here, because the object is asked of its
  // parent. The caller releases it.
  return CShellItem(path.c_str()).GetUIObjectOf(nullptr, IID_IDataObject, reinterpret_cast<void**>(out));
}

bool CanGetDataObject(const YString& path) {
  ComPtr<IDataObject> data;
  // The test is a real request, and the object it yields is released on return.
  return CShellItem(path.c_str()).GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut()) == S_OK;
}

bool CanGetFolderDropSource(const YString& path) {
  ComPtr<IDropSource> source;
  return CShellItem(GetDirectoryPart(path).c_str()).GetUIObjectOf(nullptr, IID_OF(IDropSource), source.AsVoidOut()) ==
         S_OK;
}
