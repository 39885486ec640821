// Shortcuts. A shortcut is a symbolic link to its target, the one form
// this shell writes and reads; every shortcut shows the same icon, so none
// is stored. Arguments, descriptions and show commands are not kept.
#pragma once

#include "platform/com/persist_file.h"
#include "platform/ui/ui_types.h"

struct WIN32_FIND_DATAA;

constexpr DWORD SLR_NO_UI = 0x0001;

struct IShellLinkA : IUnknown {
  // Copies the target path (cut to `size` - 1 characters); S_FALSE and an
  // empty text when the shortcut has no target. `find_data` is not filled.
  virtual HRESULT GetPath(char* file, int size, WIN32_FIND_DATAA* find_data, DWORD flags) = 0;
  virtual HRESULT SetPath(const char* file) = 0;
  // S_OK when the target exists; otherwise the file error of the target.
  // No window is ever shown, whatever the flags.
  virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
};
KV_DEFINE_IID(IShellLinkA, "000214EE-0000-0000-C000-000000000046");

inline constexpr CLSID CLSID_ShellLink = MakeGuid("00021401-0000-0000-C000-000000000046");

namespace kvshell {
// A new shell link object (IShellLinkA and IPersistFile). IPersistFile::Load
// reads a symbolic link; Save writes one (an existing file of that name is
// replaced only when it is itself a link).
HRESULT CreateShellLink(REFIID riid, void** ppv);
}  // namespace kvshell
