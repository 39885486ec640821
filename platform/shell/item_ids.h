// Shell item id lists in their byte form, and the shell's allocator.
//
// A list is a run of entries, each starting with its own 16-bit byte size
// (the size field included), ended by a 16-bit zero. Entries may stand at
// any byte offset: read sizes with ItemIdSize, never through the struct.
//
// This shell's entries name file-system items, one entry per path
// component: size, one kind byte, the component's name (UTF-8) and a zero.
// A class entry (kind 'C') names a virtual folder by "::{class id}"; the
// only one is the computer, whose folder is the file-system root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/com/task_allocator.h"

#pragma pack(push, 1)
struct SHITEMID {
  uint16_t cb;
  uint8_t abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The shell's allocator: the task allocator (CoGetMalloc).
HRESULT SHGetMalloc(IMalloc** out);

namespace kvshell {

constexpr uint8_t kEntryFile = 'F';
constexpr uint8_t kEntryFolder = 'D';
constexpr uint8_t kEntryClass = 'C';
// Where an entry's name starts: after the size and the kind byte.
constexpr size_t kEntryNameOffset = 3;

inline uint16_t ItemIdSize(const void* entry) {
  const auto* p = static_cast<const uint8_t*>(entry);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// One entry's bytes (without the list terminator).
std::string MakeItemId(uint8_t kind, std::string_view name);
// A new list in task memory holding the given entries' bytes followed by
// the terminator; null when memory is short.
LPITEMIDLIST AllocItemIdList(std::string_view entries);
// The bytes of a whole list without its terminator (empty for null).
std::string ItemIdListBytes(LPCITEMIDLIST list);

uint8_t ItemIdKind(const void* entry);
// The name of one entry (bounded by the entry's size).
std::string ItemIdName(const void* entry);

}  // namespace kvshell
