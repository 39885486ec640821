// Shortcuts, in two forms. A shortcut with only a target is a symbolic link
// to it. One that also has arguments, a description or a show command is a
// desktop-entry file (the freedesktop.org form the desktop's file managers
// offer as a launcher): its Exec line runs the target with the arguments as
// one argument, followed by the files handed to it (%F), and X-Korvel keys
// keep the target, arguments and show command exactly as set. Every
// shortcut shows the same icon, so none is stored. Both forms are read.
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
  // Texts are cut to `size` - 1 characters, as GetPath does.
  virtual HRESULT GetArguments(char* arguments, int size) = 0;
  virtual HRESULT SetArguments(const char* arguments) = 0;
  virtual HRESULT GetDescription(char* description, int size) = 0;
  virtual HRESULT SetDescription(const char* description) = 0;
  // SW_SHOWNORMAL until set.
  virtual HRESULT GetShowCmd(int* show) = 0;
  virtual HRESULT SetShowCmd(int show) = 0;
};
KV_DEFINE_IID(IShellLinkA, "000214EE-0000-0000-C000-000000000046");

inline constexpr CLSID CLSID_ShellLink = MakeGuid("00021401-0000-0000-C000-000000000046");

namespace kvshell {
// A new shell link object (IShellLinkA and IPersistFile). IPersistFile::Load
// reads either form; Save writes the form the shortcut needs, in one step
// (an existing file of that name is replaced only when it is itself a
// shortcut).
HRESULT CreateShellLink(REFIID riid, void** ppv);
}  // namespace kvshell
