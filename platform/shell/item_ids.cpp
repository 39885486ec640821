/*
 * Builds and reads item id lists as raw bytes. MakeItemId makes single entries whose concatenation
 * AllocItemIdList turns into a terminated list, and ItemIdListBytes walks the sizes to get those
 * bytes back.
 */
#include "platform/shell/item_ids.h"

#include <cstring>

#include "platform/com/memory.h"

HRESULT SHGetMalloc(IMalloc** out) { return CoGetMalloc(MEMCTX_TASK, out); }

namespace kvshell {

std::string MakeItemId(uint8_t kind, std::string_view name) {
  // The size counts itself, the kind byte and the closing zero: "usr" gives 3 + 3 + 1 = 7, stored
  // low byte first.
  const size_t size = kEntryNameOffset + name.size() + 1;
  std::string entry;
  entry.push_back(static_cast<char>(size & 0xFF));
  entry.push_back(static_cast<char>((size >> 8) & 0xFF));
  entry.push_back(static_cast<char>(kind));
  entry.append(name);
  entry.push_back('\0');
  return entry;
}

LPITEMIDLIST AllocItemIdList(std::string_view entries) {
  auto* p = static_cast<uint8_t*>(CoTaskMemAlloc(entries.size() + 2));
  if (p == nullptr) return nullptr;
  std::memcpy(p, entries.data(), entries.size());
  // With no entries, these two zero bytes are the whole list.
  p[entries.size()] = 0;
  p[entries.size() + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(p);
}

std::string ItemIdListBytes(LPCITEMIDLIST list) {
  if (list == nullptr) return {};
  const auto* start = reinterpret_cast<const char*>(list);
  const char* p = start;
  while (uint16_t size = ItemIdSize(p)) p += size;
  return std::string(start, static_cast<size_t>(p - start));
}

uint8_t ItemIdKind(const void* entry) {
  // The terminator has size 0 and no kind byte, so it answers 0.
  return ItemIdSize(entry) > 2 ? static_cast<const uint8_t*>(entry)[2] : 0;
}

std::string ItemIdName(const void* entry) {
  const uint16_t size = ItemIdSize(entry);
  if (size <= kEntryNameOffset) return {};
  const char* name = static_cast<const char*>(entry) + kEntryNameOffset;
  const size_t room = size - kEntryNameOffset;
  // Stops at the entry's end even when the closing zero is missing.
  return std::string(name, strnlen(name, room));
}

}  // namespace kvshell
