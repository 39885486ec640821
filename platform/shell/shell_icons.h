// Icons of the shell stand-in. Nothing is drawn: an icon is a handle that
// remembers where it came from, so that tests can tell which icon a caller
// kept and that it destroyed the others.
//
// What the stand-in answers:
// - a file-system item's icon extractor (IShellFolder::GetUIObjectOf with
//   IExtractIconA) names the item's own path, index 0 (3 for a folder, 4 for
//   an open one), and leaves the extraction to ExtractIconEx (S_FALSE);
// - ExtractIconEx makes one large and one small icon of any existing file;
// - SHGetFileInfo gives the shell's fixed default icon (empty file, index 0).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/com/com.h"
#include "platform/gdi/gdi.h"  // HICON and DestroyIcon: one kind of icon handle for files and pictures
#include "platform/ui/ui_types.h"

// GetIconLocation flags in, and out.
constexpr UINT GIL_OPENICON = 0x0001;
constexpr UINT GIL_FORSHELL = 0x0002;
constexpr UINT GIL_NOTFILENAME = 0x0008;

struct IExtractIconA : IUnknown {
  // The file and index the icon comes from; S_FALSE when the item has no
  // icon location of its own.
  virtual HRESULT GetIconLocation(UINT flags, char* file, UINT size, int32_t* index, UINT* out_flags) = 0;
  // S_FALSE asks the caller to extract the icons from the file itself.
  // `sizes`: large size in the low, small size in the high 16 bits.
  virtual HRESULT Extract(const char* file, UINT index, HICON* large, HICON* small, UINT sizes) = 0;
};
KV_DEFINE_IID(IExtractIconA, "000214EB-0000-0000-C000-000000000046");

// Makes the large and the small icon of (file, index), each only where a
// place is given; answers how many icons were made (0 for a missing file).
// This stand-in has one icon per file and ignores `count` beyond 1.
UINT ExtractIconExA(const char* file, int32_t index, HICON* large, HICON* small, UINT count);

constexpr UINT SHGFI_SMALLICON = 0x0001;
constexpr UINT SHGFI_OPENICON = 0x0002;
constexpr UINT SHGFI_SHELLICONSIZE = 0x0004;
constexpr UINT SHGFI_PIDL = 0x0008;
constexpr UINT SHGFI_ICON = 0x0100;

struct SHFILEINFOA {
  HICON hIcon = nullptr;
  int32_t iIcon = 0;
  DWORD dwAttributes = 0;
  char szDisplayName[260] = {};
  char szTypeName[80] = {};
};

// With SHGFI_ICON: the default icon (small with SHGFI_SMALLICON) in
// `info->hIcon`, owned by the caller. `path` is an item id list with
// SHGFI_PIDL. Answers non-zero on success, 0 for no path or no info.
uintptr_t SHGetFileInfoA(const char* path, DWORD attributes, SHFILEINFOA* info, UINT info_size, UINT flags);

namespace kvshell {

struct IconSource {
  std::string file;  // empty for the shell's default icon
  int32_t index = 0;
  bool small = false;
  bool open = false;
};
// Where a live icon came from; none for a destroyed or unknown handle.
std::optional<IconSource> DescribeIcon(HICON icon);
// Icons of this shell made and not destroyed yet.
size_t LiveIconCount();
// A new icon (for the extractor and for test doubles).
HICON NewIcon(const IconSource& source);

}  // namespace kvshell
