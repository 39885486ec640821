// Dragged and copied shell items: the clipboard formats of the shell, the
// data object of file-system items, the drop list and the drag source.
//
// Data objects live in this process: their data are task-memory blocks of
// global_memory.h, so every reader can check its offsets against the
// block's size.
#pragma once

#include <string>
#include <vector>

#include "platform/com/data_object.h"
#include "platform/shell/item_ids.h"
#include "platform/ui/ui_types.h"

constexpr CLIPFORMAT CF_HDROP = 15;
constexpr const char* CFSTR_SHELLIDLIST = "Shell IDList Array";
constexpr const char* CFSTR_FILEDESCRIPTORA = "FileGroupDescriptor";
constexpr const char* CFSTR_FILEDESCRIPTORW = "FileGroupDescriptorW";

// The same number for the same name (compared without regard to ASCII
// case) for the life of the process; numbers start at 0xC000. 0 for an
// empty name.
UINT RegisterClipboardFormatA(const char* name);

// "Shell IDList Array": a 32-bit item count n, then n + 1 32-bit offsets
// from the block's start: the parent folder's absolute list, then each
// item's list relative to it.
//
// "FileGroupDescriptor"/"FileGroupDescriptorW": a 32-bit item count, then
// one record per item whose file name (260 characters, narrow or UTF-16)
// starts at byte 72 of the record.
constexpr size_t kFileDescriptorNameOffset = 72;
constexpr size_t kFileDescriptorSizeA = kFileDescriptorNameOffset + 260;
constexpr size_t kFileDescriptorSizeW = kFileDescriptorNameOffset + 2 * 260;

// CF_HDROP: this header, then the files' paths from pFiles on, each ended
// by a zero, the list by a second zero (UTF-16 when fWide is set).
struct DROPFILES {
  DWORD pFiles = sizeof(DROPFILES);
  int32_t x = 0;
  int32_t y = 0;
  BOOL fNC = 0;
  BOOL fWide = 0;
};
static_assert(sizeof(DROPFILES) == 20);
using HDROP = HGLOBAL;

// The number of files for index 0xFFFFFFFF; otherwise copies file `index`
// (cut to `size` - 1 characters) and answers its length, or answers the
// length needed when `buffer` is null. 0 for a block whose size is not
// known, a malformed list or an index past its end.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr DWORD MK_LBUTTON = 0x0001;

struct IDropSource : IUnknown {
  virtual HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;
};
KV_DEFINE_IID(IDropSource, "00000121-0000-0000-C000-000000000046");

namespace kvshell {

// The data object of file-system items of one folder: "Shell IDList Array"
// and CF_HDROP. `parent` is the folder's absolute list (bytes without the
// terminator), `entries` the items' one-entry lists, `paths` their paths.
HRESULT NewItemsDataObject(const std::string& parent, const std::vector<std::string>& entries,
                           const std::vector<std::string>& paths, IDataObject** out);
HRESULT NewFolderDropSource(IDropSource** out);

}  // namespace kvshell
