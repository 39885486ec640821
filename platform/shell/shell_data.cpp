/*
 * Builds the data that dragged or copied shell items offer, and reads drop lists back.
 * NewItemsDataObject lays out both formats as byte strings once; the object then fills a medium
 * from them for each GetData. The format numbers come from a process-wide table, so the data
 * object and its readers agree on the number of "Shell IDList Array" by name alone. The drag
 * source holds no state and decides from the keys and buttons it is told of.
 */
#include "platform/shell/shell_data.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/memory.h"
#include "platform/shell/com_object.h"
#include "platform/shell/global_memory.h"
#include "platform/text/letter_buffer.h"

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void AppendU32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

class ItemsDataObject final : public kvshell::ComObject<IDataObject> {
 public:
  ItemsDataObject(std::string id_lists, std::string drop_list)
      : id_lists_(std::move(id_lists)), drop_list_(std::move(drop_list)) {}

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    // The format is judged before the medium, so an unknown format gives DV_E_FORMATETC whatever
    // tymed holds.
    const std::string* data = Find(*format);
    if (data == nullptr) return DV_E_FORMATETC;
    // tymed is a set of bits; other media may be named beside the global block.
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return kvshell::AllocGlobalMedium(data->data(), data->size(), medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    if (Find(*format) == nullptr) return DV_E_FORMATETC;
    return (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_TYMED;
  }

 private:
  const std::string* Find(const FORMATETC& format) const {
    if (format.dwAspect != DVASPECT_CONTENT) return nullptr;
    if (format.cfFormat == CF_HDROP) return &drop_list_;
    if (format.cfFormat == RegisterClipboardFormatA(CFSTR_SHELLIDLIST)) return &id_lists_;
    return nullptr;
  }

  std::string id_lists_;
  std::string drop_list_;
};

class FolderDropSource final : public kvshell::ComObject<IDropSource> {
 public:
  HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override {
    // Escape wins even if the button was released at the same moment.
    if (escape_pressed) return DRAGDROP_S_CANCEL;
    return (key_state & MK_LBUTTON) != 0 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

UINT RegisterClipboardFormatA(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  static std::mutex mutex;
  static std::map<std::string, UINT> formats;
  std::lock_guard lock(mutex);
  // The first name gets 0xC000, the next 0xC001; a known name keeps its entry, as try_emplace then
  // adds nothing. Entries are never removed, so the map's size always leads to an unused number.
  auto [it, added] = formats.try_emplace(UpperAscii(name), static_cast<UINT>(0xC000 + formats.size()));
  return it->second;
}

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size) {
  const size_t block_size = GlobalSize(drop);
  // Also catches a size of 0, before the block is locked.
  if (block_size < sizeof(DROPFILES)) return 0;
  const auto* block = static_cast<const uint8_t*>(GlobalLock(drop));
  DROPFILES header;
  std::memcpy(&header, block, sizeof header);
  const size_t unit = header.fWide ? 2 : 1;
  // Walk the names, each checked to end inside the block.
  std::vector<std::string> names;
  size_t pos = header.pFiles;
  // A pFiles beyond the block skips the loop and yields no names.
  while (pos + unit <= block_size) {
    std::string name;
    bool ended = false;
    std::u16string wide;
    for (; pos + unit <= block_size; pos += unit) {
      uint16_t c = block[pos];
      // UTF-16 units are stored low byte first: 41 00 gives 0x0041.
      if (unit == 2) c = static_cast<uint16_t>(c | (block[pos + 1] << 8));
      if (c == 0) {
        ended = true;
        pos += unit;
        break;
      }
      if (unit == 2) wide.push_back(static_cast<char16_t>(c));
      else name.push_back(static_cast<char>(c));
    }
    if (!ended) return 0;
    if (unit == 2) name = Utf16ToUtf8(wide);
    if (name.empty()) break;  // the list's closing zero
    names.push_back(std::move(name));
  }
  GlobalUnlock(drop);
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
  if (index >= names.size()) return 0;
  const std::string& name = names[index];
  if (buffer == nullptr) return static_cast<UINT>(name.size());
  return static_cast<UINT>(kv::text::CopyToBuffer(name, buffer, size));
}

namespace kvshell {

HRESULT NewItemsDataObject(const std::string& parent, const std::vector<std::string>& entries,
                           const std::vector<std::string>& paths, IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Shell IDList Array: count, offsets, then the lists with terminators.
  std::string ids;
  const uint32_t count = static_cast<uint32_t>(entries.size());
  AppendU32(&ids, count);
  // With two items the count and three offsets take 4 + 4 * 3 = 16 bytes, so the parent's list
  // starts at 16; a parent of 20 bytes plus its terminator puts the first item at 38.
  uint32_t offset = 4 + 4 * (count + 1);
  AppendU32(&ids, offset);
  offset += static_cast<uint32_t>(parent.size() + 2);
  for (const std::string& entry : entries) {
    AppendU32(&ids, offset);
    offset += static_cast<uint32_t>(entry.size() + 2);
  }
  ids += parent;
  ids.append(2, '\0');
  for (const std::string& entry : entries) {
    ids += entry;
    ids.append(2, '\0');
  }
  // CF_HDROP with narrow paths.
  DROPFILES header;
  // The header's defaults fit this list: pFiles is 20, just past the header, and fWide is 0 for
  // narrow names.
  std::string drop(reinterpret_cast<const char*>(&header), sizeof header);
  for (const std::string& path : paths) {
    drop += path;
    drop.push_back('\0');
  }
  drop.push_back('\0');
  *out = new ItemsDataObject(std::move(ids), std::move(drop));
  return S_OK;
}

HRESULT NewFolderDropSource(IDropSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = new FolderDropSource;
  return S_OK;
}

}  // namespace kvshell
