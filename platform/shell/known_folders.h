// Special folders of the user, mapped to the XDG folders: the documents,
// desktop and other user folders from $XDG_CONFIG_HOME/user-dirs.dirs
// (with the XDG defaults under $HOME), application data under
// $XDG_CONFIG_HOME and $XDG_DATA_HOME, and the "Send To" folder in the
// application's user folder. The desktop is the root of the namespace
// (an empty item id list) and the computer its class item.
#pragma once

#include <string>

#include "platform/shell/item_ids.h"
#include "platform/ui/ui_types.h"

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_DRIVES = 0x0011;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;

// The folder's absolute item id list (task memory, freed by the caller).
// E_INVALIDARG for a folder this shell does not know; the file error of a
// folder that does not exist.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list);
// The folder's path into `path` (MAX_PATH characters), created with its
// missing parents when `create` is set. False when unknown, missing or too
// long.
BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create);

namespace kvshell {
// The file-system folder of a special folder, without a trailing "/";
// empty for the desktop, the computer and unknown folders.
std::string SpecialFolderPath(int csidl);
}  // namespace kvshell
