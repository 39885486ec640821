/*
 * Walks and copies shell item id lists, which are runs of entries that start with their own 16-bit
 * size and end with a size of 0. The walkers step by that size until they meet the terminator, so
 * they need a well-formed list. Copies go through CopyBytes, which takes entry bytes without a
 * terminator and adds one. CItemIdList holds one such list and builds its parts with the free
 * functions, wrapping the fresh copy with Adopt.
 */
#include "framework/shell/item_id_list.h"

#include <cstring>
#include <utility>

namespace {

const uint8_t* Bytes(LPCITEMIDLIST list) { return reinterpret_cast<const uint8_t*>(list); }

// SHGetMalloc hands out a reference, so a caller must release what it gets here.
IMalloc* ShellAllocator() {
  IMalloc* allocator = nullptr;
  return SUCCEEDED(SHGetMalloc(&allocator)) ? allocator : nullptr;
}

// A new list of `size` bytes of entries from `from` followed by `more`
// bytes of entries from `then`, with a terminator.
LPITEMIDLIST CopyBytes(const uint8_t* from, size_t size, const uint8_t* then = nullptr, size_t more = 0) {
  IMalloc* allocator = ShellAllocator();
  if (allocator == nullptr) return nullptr;
  auto* copy = static_cast<uint8_t*>(allocator->Alloc(size + more + 2));
  allocator->Release();
  if (copy == nullptr) return nullptr;
  // An empty run may come with a null pointer, which memcpy must not be given even for 0 bytes.
  if (size != 0) std::memcpy(copy, from, size);
  if (more != 0) std::memcpy(copy + size, then, more);
  copy[size + more] = 0;
  copy[size + more + 1] = 0;
  return reinterpret_cast<LPITEMIDLIST>(copy);
}

}  // namespace

// At the terminator the size is 0 and the same pointer comes back, so a loop must test the size
// before stepping.
LPCITEMIDLIST NextItemId(LPCITEMIDLIST entry) {
  if (entry == nullptr) return nullptr;
  return reinterpret_cast<LPCITEMIDLIST>(Bytes(entry) + kvshell::ItemIdSize(entry));
}

size_t GetItemIdListSize(LPCITEMIDLIST list) {
  if (list == nullptr) return 0;
  // Entries of 20 and 30 bytes give 2 + 20 + 30 = 52; an empty list gives 2.
  size_t size = 2;
  for (const uint8_t* p = Bytes(list); kvshell::ItemIdSize(p) != 0; p += kvshell::ItemIdSize(p))
    size += kvshell::ItemIdSize(p);
  return size;
}

size_t GetItemIdCount(LPCITEMIDLIST list) {
  if (list == nullptr) return 0;
  size_t count = 0;
  for (const uint8_t* p = Bytes(list); kvshell::ItemIdSize(p) != 0; p += kvshell::ItemIdSize(p)) ++count;
  return count;
}

// The result points into the given list and lives no longer than it does.
LPCITEMIDLIST GetLastItemId(LPCITEMIDLIST list) {
  if (list == nullptr || kvshell::ItemIdSize(list) == 0) return nullptr;
  const uint8_t* last = Bytes(list);
  for (const uint8_t* p = last; kvshell::ItemIdSize(p) != 0; p += kvshell::ItemIdSize(p)) last = p;
  return reinterpret_cast<LPCITEMIDLIST>(last);
}

LPITEMIDLIST CopyItemIdList(LPCITEMIDLIST list) {
  if (list == nullptr) return nullptr;
  return CopyBytes(Bytes(list), GetItemIdListSize(list) - 2);
}

LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST list) {
  if (list == nullptr) return nullptr;
  return CopyBytes(Bytes(list), kvshell::ItemIdSize(list));
}

LPITEMIDLIST CopyItemIdListFrom(LPCITEMIDLIST list, size_t index) {
  // A null list counts 0 entries, so this test turns it away too.
  if (index >= GetItemIdCount(list)) return nullptr;
  LPCITEMIDLIST from = list;
  for (size_t i = 0; i < index; ++i) from = NextItemId(from);
  return CopyItemIdList(from);
}

LPITEMIDLIST CopyParentItemIdList(LPCITEMIDLIST list) {
  if (GetItemIdCount(list) < 2) return nullptr;
  // The distance to the last entry is the size of those before it: with entries of 20, 30 and 40
  // bytes, 50 bytes are copied and the terminator added.
  return CopyBytes(Bytes(list), static_cast<size_t>(Bytes(GetLastItemId(list)) - Bytes(list)));
}

void FreeItemIdList(LPITEMIDLIST list) {
  if (list == nullptr) return;
  if (IMalloc* allocator = ShellAllocator()) {
    allocator->Free(list);
    allocator->Release();
  }
}

CItemIdList::CItemIdList() : malloc_(ShellAllocator()) {}

CItemIdList::CItemIdList(LPCITEMIDLIST list) : list_(CopyItemIdList(list)), malloc_(ShellAllocator()) {}

CItemIdList::CItemIdList(LPCITEMIDLIST first, LPCITEMIDLIST second) : malloc_(ShellAllocator()) {
  if (first == nullptr || second == nullptr) {
    list_ = CopyItemIdList(first != nullptr ? first : second);
    return;
  }
  const size_t head = GetItemIdListSize(first) - 2;
  const size_t tail = GetItemIdListSize(second) - 2;
  list_ = CopyBytes(Bytes(first), head, Bytes(second), tail);
}

CItemIdList::CItemIdList(const CItemIdList& other) : list_(CopyItemIdList(other.list_)), malloc_(ShellAllocator()) {}

CItemIdList& CItemIdList::operator=(const CItemIdList& other) {
  if (this != &other) {
    // The copy is made before the old list is freed. malloc_ stays as it is, because each object
    // holds its own reference.
    LPITEMIDLIST copy = CopyItemIdList(other.list_);
    FreeItemIdList(list_);
    list_ = copy;
  }
  return *this;
}

CItemIdList::~CItemIdList() {
  if (malloc_ != nullptr) {
    if (list_ != nullptr) malloc_->Free(list_);
    malloc_->Release();
  }
}

LPITEMIDLIST CItemIdList::Detach() { return std::exchange(list_, nullptr); }

// The held list is freed first, so the argument must not be that same list.
void CItemIdList::Attach(LPITEMIDLIST list) {
  FreeItemIdList(list_);
  list_ = list;
}

CItemIdList CItemIdList::Adopt(LPITEMIDLIST list) {
  CItemIdList held;
  held.list_ = list;
  return held;
}

CItemIdList CItemIdList::GetFirst() const { return Adopt(list_ != nullptr ? CopyFirstItemId(list_) : nullptr); }

// Index 1 gives what follows the first entry, and no list when there is just one.
CItemIdList CItemIdList::GetNext() const { return Adopt(CopyItemIdListFrom(list_, 1)); }

CItemIdList CItemIdList::GetLast() const {
  LPCITEMIDLIST last = GetLastItemId(list_);
  return Adopt(last != nullptr ? CopyFirstItemId(last) : nullptr);
}

CItemIdList CItemIdList::GetTailAt(size_t index) const { return Adopt(CopyItemIdListFrom(list_, index)); }

CItemIdList CItemIdList::GetParent() const { return Adopt(CopyParentItemIdList(list_)); }
