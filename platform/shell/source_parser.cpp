/*
 * Turns a data object into a list of paths by trying two clipboard formats in turn. The drop list
 * gives full paths directly; the id-list block gives a parent folder and items, whose names are
 * joined into paths. Both readers append to the same vector, and the second format is asked for
 * only when the first gave nothing, so files offered in both are not listed twice.
 */
#include "platform/shell/source_parser.h"

#include <cstring>

#include "platform/com/global_memory.h"
#include "platform/shell/delivered_block.h"
#include "platform/shell/item_ids.h"
#include "platform/shell/shell_data.h"

namespace {

// Without a slash, rfind answers npos, and npos + 1 wraps to 0, which gives the whole text.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path a whole id list (inside the block from `offset`) names, appended
// to `path`; false when the list runs out of the block or holds an entry
// that names no file-system item.
bool AppendListPath(const TDeliveredBlock& block, uint64_t offset, std::string& path) {
  const uint8_t* p = block.bytes();
  // Offsets are 64-bit, so adding a 16-bit entry size to a 32-bit offset cannot wrap past the
  // check.
  while (offset + 2 <= block.size()) {
    const uint16_t size = kvshell::ItemIdSize(p + offset);
    if (size == 0) return true;
    // The minimum size leaves room for the name and also guarantees that the loop moves forward.
    if (size < kvshell::kEntryNameOffset + 1 || offset + size > block.size()) return false;
    const uint8_t kind = kvshell::ItemIdKind(p + offset);
    if (kind == kvshell::kEntryFile || kind == kvshell::kEntryFolder) {
      const std::string name = kvshell::ItemIdName(p + offset);
      // Each entry must be one plain name; these would change the folder the path leads to.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
      path += "/" + name;
    } else if (kind != kvshell::kEntryClass) {
      return false;
    }
    offset += size;
  }
  return false;
}

void ReadIdLists(const TDeliveredBlock& block, std::vector<TSourceDescriptor>& sources) {
  const uint8_t* p = block.bytes();
  if (block.size() < 4) return;
  const uint64_t count = ReadBlockU32(p);
  // The block holds a count, then count + 1 offsets, the first being the parent's: two items need
  // 4 + 4 * 3 = 16 bytes.
  if (count == 0 || 4 + 4 * (count + 1) > block.size()) return;
  std::string parent;
  if (!AppendListPath(block, ReadBlockU32(p + 4), parent)) return;
  for (uint64_t i = 1; i <= count; ++i) {
    std::string path = parent;
    // A bad item is skipped and the rest still read. A list that adds no name would only repeat
    // the parent folder.
    if (!AppendListPath(block, ReadBlockU32(p + 4 + 4 * i), path) || path == parent) continue;
    sources.push_back({path, NameOf(path)});
  }
}

void ReadDropList(const TDeliveredBlock& block, std::vector<TSourceDescriptor>& sources) {
  const UINT count = DragQueryFileA(block.handle(), 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // With no buffer the call answers the length without the terminator, hence the extra byte
    // below and the resize after it.
    const UINT length = DragQueryFileA(block.handle(), i, nullptr, 0);
    if (length == 0) continue;
    std::string path(length + 1, '\0');
    DragQueryFileA(block.handle(), i, path.data(), length + 1);
    path.resize(length);
    sources.push_back({path, NameOf(path)});
  }
}

}  // namespace

HRESULT TSourceParser::ParseDataObject(IDataObject* data, const std::string&, bool) {
  sources_.clear();
  if (data == nullptr) return E_POINTER;
  {
    const TDeliveredBlock block(data, CF_HDROP);
    if (block.delivered()) ReadDropList(block, sources_);
  }
  if (sources_.empty()) {
    const TDeliveredBlock block(data, static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_SHELLIDLIST)));
    if (block.delivered()) ReadIdLists(block, sources_);
  }
  return sources_.empty() ? S_FALSE : S_OK;
}
