// Shell item id lists: walking, copying and holding them. Every list made
// here comes from the shell's allocator and goes back to it.
#pragma once

#include <cstddef>

#include "platform/shell/item_ids.h"

LPCITEMIDLIST NextItemId(LPCITEMIDLIST entry);
// Sizes of all entries plus 2 for the terminator; 0 for none.
size_t GetItemIdListSize(LPCITEMIDLIST list);
size_t GetItemIdCount(LPCITEMIDLIST list);
// None for none and for an empty list.
LPCITEMIDLIST GetLastItemId(LPCITEMIDLIST list);
LPITEMIDLIST CopyItemIdList(LPCITEMIDLIST list);
LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST list);
// From entry `index` to the end; none when `index` is not below the count.
LPITEMIDLIST CopyItemIdListFrom(LPCITEMIDLIST list, size_t index);
// Without the last entry; none for fewer than 2 entries.
LPITEMIDLIST CopyParentItemIdList(LPCITEMIDLIST list);
void FreeItemIdList(LPITEMIDLIST list);

// One held list (or none), deep-copied with the object.
class CItemIdList {
 public:
  CItemIdList();
  explicit CItemIdList(LPCITEMIDLIST list);
  // The first list without its terminator followed by the whole second.
  CItemIdList(LPCITEMIDLIST first, LPCITEMIDLIST second);
  CItemIdList(const CItemIdList& other);
  CItemIdList& operator=(const CItemIdList& other);
  ~CItemIdList();

  LPCITEMIDLIST Get() const { return list_; }
  operator LPCITEMIDLIST() const { return list_; }
  bool IsNull() const { return list_ == nullptr; }
  // Hands the held list to the caller, who frees it with FreeItemIdList.
  LPITEMIDLIST Detach();
  // Takes over a list from the shell's allocator.
  void Attach(LPITEMIDLIST list);

  size_t GetSize() const { return GetItemIdListSize(list_); }
  size_t GetCount() const { return GetItemIdCount(list_); }
  CItemIdList GetFirst() const;
  CItemIdList GetNext() const;
  CItemIdList GetLast() const;
  CItemIdList GetTailAt(size_t index) const;
  CItemIdList GetParent() const;

 private:
  static CItemIdList Adopt(LPITEMIDLIST list);

  LPITEMIDLIST list_ = nullptr;
  IMalloc* malloc_ = nullptr;
};
