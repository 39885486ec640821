// The shell namespace over the file system. The desktop folder is the root
// of the namespace and stands for the file-system root: it parses absolute
// paths (either slash separates) and the computer's class item
// "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", whose folder is the
// file-system root as well. Item ids are those of item_ids.h. It also parses
// ftp, http and https file addresses into a remote folder and its file
// (ftp_folder.h); other addresses ("file://" among them) are not parsed
// (E_INVALIDARG).
#pragma once

#include <string>

#include "platform/shell/item_ids.h"
#include "platform/ui/ui_types.h"

struct IBindCtx;
struct IEnumIDList;

constexpr UINT STRRET_WSTR = 0;
constexpr UINT STRRET_OFFSET = 1;
constexpr UINT STRRET_CSTR = 2;

struct STRRET {
  UINT uType = STRRET_CSTR;
  union {
    char16_t* pOleStr;  // task memory, freed by the receiver
    UINT uOffset;       // of a narrow name inside the item id list asked for
    char cStr[260];
  };
  STRRET() : cStr{} {}
};

constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_INFOLDER = 0x0001;
constexpr DWORD SHGDN_FORADDRESSBAR = 0x4000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

constexpr ULONG SFGAO_LINK = 0x00010000;
constexpr ULONG SFGAO_STREAM = 0x00400000;
constexpr ULONG SFGAO_FOLDER = 0x20000000;
constexpr ULONG SFGAO_FILESYSTEM = 0x40000000;

inline constexpr CLSID CLSID_MyComputer = MakeGuid("20D04FE0-3AEA-1069-A2D8-08002B30309D");

struct IShellFolder : IUnknown {
  virtual HRESULT ParseDisplayName(HWND owner, IBindCtx* bind, LPOLESTR name, ULONG* eaten, LPITEMIDLIST* list,
                                   ULONG* attributes) = 0;
  virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) = 0;
  virtual HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) = 0;
  virtual HRESULT BindToStorage(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) = 0;
  // The answer's low 16 bits, read as a signed number, order the two lists.
  virtual HRESULT CompareIDs(LPARAM how, LPCITEMIDLIST first, LPCITEMIDLIST second) = 0;
  virtual HRESULT CreateViewObject(HWND owner, REFIID riid, void** ppv) = 0;
  virtual HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) = 0;
  // `lists` are entries of this folder, one entry each.
  virtual HRESULT GetUIObjectOf(HWND owner, UINT count, LPCITEMIDLIST* lists, REFIID riid, UINT* reserved,
                                void** ppv) = 0;
  virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, STRRET* name) = 0;
  virtual HRESULT SetNameOf(HWND owner, LPCITEMIDLIST list, LPCOLESTR name, DWORD flags, LPITEMIDLIST* out) = 0;
};
KV_DEFINE_IID(IShellFolder, "000214E6-0000-0000-C000-000000000046");
inline constexpr IID IID_IShellFolder = IID_OF(IShellFolder);

HRESULT SHGetDesktopFolder(IShellFolder** out);

namespace kvshell {
// A display-name answer holding `text` as a wide string in task memory.
HRESULT AnswerWide(const std::string& text, STRRET* name);
}  // namespace kvshell
