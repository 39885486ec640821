/*
 * Asks a data object for one clipboard format after another and turns the first one delivered into
 * a bare file name. A format that arrives but cannot be read ends the search with an empty name;
 * the later ones are not tried. The readers return no value for bad data, which BareName turns
 * into an empty string, and it strips the folder from a name that was found.
 */
#include "framework/shell/dropped_files.h"

#include <cstring>
#include <optional>

#include "framework/paths/path_parts.h"
#include "framework/shell/shell_item.h"
#include "platform/com/memory.h"
#include "platform/shell/delivered_block.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/known_folders.h"

namespace {

// The first descriptor's file name, when the item count and every record it
// claims fit in the block and the name ends inside its field.
std::optional<YString> DescriptorName(const TDeliveredBlock& block, bool wide) {
  const uint8_t* p = block.bytes();
  if (p == nullptr || block.size() < 4) return std::nullopt;
  const uint64_t count = ReadBlockU32(p);
  const uint64_t record = wide ? kFileDescriptorSizeW : kFileDescriptorSizeA;
  // The product is taken in 64 bits, so a huge count cannot wrap round to a small size. With a
  // count of 2 the block must hold 4 bytes plus two whole records, although just the first is
  // read.
  if (count == 0 || 4 + count * record > block.size()) return std::nullopt;
  const uint8_t* name = p + 4 + kFileDescriptorNameOffset;
  if (!wide) {
    const size_t length = strnlen(reinterpret_cast<const char*>(name), 260);
    if (length == 260) return std::nullopt;
    return YString(reinterpret_cast<const char*>(name), length);
  }
  std::u16string text;
  for (size_t i = 0; i < 260; ++i) {
    // Joining two bytes, low byte first, needs no alignment of the name in the block: 41 00 (hex)
    // gives 0x0041.
    const char16_t c = static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
    if (c == 0) return Utf16ToUtf8(text);
    text.push_back(c);
  }
  return std::nullopt;
}

// Whether a whole item id list lies inside the block from `offset` on.
bool ListFits(const TDeliveredBlock& block, uint64_t offset) {
  const uint8_t* p = block.bytes();
  while (offset + 2 <= block.size()) {
    const uint16_t size = kvshell::ItemIdSize(p + offset);
    if (size == 0) return true;
    // An entry's size includes its own two size bytes, so 1 cannot be valid. From 2 upwards the
    // offset grows on each pass and the loop must end.
    if (size < 2) return false;
    offset += size;
  }
  return false;
}

std::optional<YString> IdListArrayName(const TDeliveredBlock& block) {
  const uint8_t* p = block.bytes();
  if (p == nullptr || block.size() < 4) return std::nullopt;
  const uint64_t count = ReadBlockU32(p);
  // The count is followed by count + 1 offsets: the parent folder's, then one per item. One item
  // therefore needs 4 + 4 * 2 = 12 bytes.
  if (count == 0 || 4 + 4 * (count + 1) > block.size()) return std::nullopt;
  const uint32_t parent_offset = ReadBlockU32(p + 4);
  const uint32_t item_offset = ReadBlockU32(p + 8);
  if (!ListFits(block, parent_offset) || !ListFits(block, item_offset)) return std::nullopt;
  const auto parent_list = reinterpret_cast<LPCITEMIDLIST>(p + parent_offset);
  const auto item_list = reinterpret_cast<LPCITEMIDLIST>(p + item_offset);

  const CShellFolderPtr desktop = CShellFolderPtr::Desktop();
  if (desktop.IsNull()) return std::nullopt;
  LPITEMIDLIST own = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &own))) return std::nullopt;
  CItemIdList desktop_list;
  desktop_list.Attach(own);
  CShellFolderPtr parent = desktop;
  // A parent equal to the desktop is used as it is, since the desktop folder is not reached by
  // binding it to its own empty list.
  if (desktop.CompareIDs(0, parent_list, desktop_list) != 0) {
    CShellFolderPtr bound;
    if (FAILED(desktop.BindToObject(parent_list, nullptr, IID_IShellFolder, bound.AsVoidOut()))) return std::nullopt;
    parent = bound;
  }
  HRESULT hr = S_OK;
  const YString name = CShellItem(parent, item_list).GetDisplayName(SHGDN_FORPARSING, &hr);
  if (FAILED(hr)) return std::nullopt;
  return name;
}

std::optional<YString> DropListName(const TDeliveredBlock& block) {
  const HDROP drop = block.handle();
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  if (DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0) == 0) return std::nullopt;
  char name[260] = {};
  DragQueryFileA(drop, 0, name, sizeof name);
  return YString(name);
}

YString BareName(const std::optional<YString>& found) {
  if (!found) return YString();
  const YString name = GetFileNamePart(*found);
  return name == "." || name == ".." ? YString() : name;
}

}  // namespace

YString GetDroppedFileName(IDataObject* data) {
  if (data == nullptr) return YString();
  {
    // The braces end this block's life before the next format is requested.
    const TDeliveredBlock block(data, static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORA)));
    if (block.delivered()) return BareName(DescriptorName(block, false));
  }
  {
    const TDeliveredBlock block(data, static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_FILEDESCRIPTORW)));
    if (block.delivered()) return BareName(DescriptorName(block, true));
  }
  {
    const TDeliveredBlock block(data, static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_SHELLIDLIST)));
    if (block.delivered()) return BareName(IdListArrayName(block));
  }
  const TDeliveredBlock block(data, CF_HDROP);
  return block.delivered() ? BareName(DropListName(block)) : YString();
}
